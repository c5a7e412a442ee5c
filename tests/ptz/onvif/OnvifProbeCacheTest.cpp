/*
 * Tests that what one ONVIF driver learnt from a camera can be exported, stored and loaded into
 * another driver, which then needs only the clock request before it is ready. Each test runs a
 * Probe, a driver bound to a mock camera, and judges the result by the driver's export, its
 * capabilities and the operations the camera received. Refusals are checked by error text or log
 * line, and by the driver still managing a full probe. A cache belongs to one target, including
 * its port, so a test that moves it to another mock camera must rewrite it first.
 */
#include "OnvifDriverProbe.h"
#include "OnvifMockCamera.h"
#include "OnvifTestData.h"
#include "ptz/PtzProbeCacheFile.h"
#include "ptz/onvif/Onvif.h"
#include "tests/common/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include <sys/stat.h>

namespace {

using namespace onviftest;

// The cache a complete probe of the Hikvision camera exports.
QJsonObject probedCache(OnvifMockCamera &camera)
{
    // The driver lives only for this call, so later requests come from other drivers. An empty
    // object means the probe did not finish; callers check for that before using the cache.
    Probe probe(camera);
    if (!probe.waitReady())
        return {};
    return probe.driver.exportProbeCache();
}

QJsonObject onvifData(const QJsonObject &cache)
{
    return cache.value(QLatin1String("data")).toObject().value(QLatin1String("onvif")).toObject();
}

// The cache with one member of data/onvif changed (a null value removes it).
QJsonObject withOnvif(QJsonObject cache, const std::function<void(QJsonObject &)> &change)
{
    // JSON objects are values, so the nested object is edited as a copy and has to be put back.
    // The new data object holds onvif alone; other members of data would be lost.
    QJsonObject onvif = onvifData(cache);
    change(onvif);
    cache.insert(QStringLiteral("data"), QJsonObject{{"onvif", onvif}});
    return cache;
}

void setMember(QJsonObject &object, const QString &parent, const QString &key, const QJsonValue &value)
{
    // A missing parent reads as an empty object and is then created by the insert below, even when
    // the value is null and nothing is removed.
    QJsonObject inner = object.value(parent).toObject();
    if (value.isNull())
        inner.remove(key);
    else
        inner.insert(key, value);
    object.insert(parent, inner);
}

TEST(OnvifProbeCache, RoundTripSparesTheProbe)
{
    OnvifMockCamera camera(hikvisionCamera());
    ASSERT_TRUE(camera.isRunning());
    const QJsonObject cache = probedCache(camera);
    ASSERT_FALSE(cache.isEmpty());
    EXPECT_EQ(cache.value(QLatin1String("cache_format")).toInt(), 1);
    EXPECT_EQ(cache.value(QLatin1String("driver")).toString(), QStringLiteral("onvif"));
    const QJsonObject target = cache.value(QLatin1String("target")).toObject();
    EXPECT_EQ(target.value(QLatin1String("port")).toString(), camera.portText());
    EXPECT_EQ(target.value(QLatin1String("user")).toString(), kUser);
    // Only the form of the time is checked, since its value changes with every run.
    EXPECT_TRUE(QDateTime::fromString(cache.value(QLatin1String("created_utc")).toString(), Qt::ISODateWithMs).isValid());
    const QJsonObject onvif = onvifData(cache);
    const QJsonObject defaults = onvif.value(QLatin1String("defaults")).toObject();
    EXPECT_EQ(defaults.value(QLatin1String("profile_token")).toString(), QStringLiteral("Profile_1"));
    EXPECT_EQ(defaults.value(QLatin1String("media_flavor")).toString(), QStringLiteral("media1"));
    // Media1 profiles name their source: no GetVideoSources was needed.
    EXPECT_EQ(defaults.value(QLatin1String("video_source_token")).toString(), QStringLiteral("VideoSource_1"));
    EXPECT_DOUBLE_EQ(onvif.value(QLatin1String("limits")).toObject().value(QLatin1String("x_max")).toDouble(), 1.0);
    // Stored as the driver reaches them: on the camera's own port.
    const QString ptzAddress = onvif.value(QLatin1String("services_dictionnary"))
                                   .toObject()
                                   .value(QLatin1String("http://www.onvif.org/ver20/ptz/wsdl"))
                                   .toString();
    EXPECT_EQ(ptzAddress, QStringLiteral("http://127.0.0.1:%1/onvif/PTZ").arg(camera.portText()));
    const QByteArray text = QJsonDocument(cache).toJson();
    EXPECT_FALSE(text.contains(kPassword.toUtf8()));
    // A search for the whole password would miss a copy whose special characters had been escaped,
    // so its plain beginning is looked for as well.
    EXPECT_FALSE(text.contains("s3cret"));

    // A second driver for the same camera: the clock, then ready.
    OnvifMockCamera second(hikvisionCamera());
    QJsonObject forSecond = cache;
    // Both cameras run at once and so have different ports. The target must name the second one or
    // the cache is refused as a mismatch.
    setMember(forSecond, QStringLiteral("target"), QStringLiteral("port"), second.portText());
    forSecond = withOnvif(forSecond, [&](QJsonObject &o) {
        QJsonObject dictionary = o.value(QLatin1String("services_dictionnary")).toObject();
        // The service addresses carry the port too. Left alone, they would still point at the
        // first camera, and the move below would never show up in the second one's requests.
        for (auto it = dictionary.begin(); it != dictionary.end(); ++it)
            *it = it->toString().replace(camera.portText(), second.portText());
        o.insert(QStringLiteral("services_dictionnary"), dictionary);
    });
    Probe probe(second);
    // Filled beforehand to show that a successful load clears the text.
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(probe.driver.loadProbeCache(forSecond, &error));
    EXPECT_TRUE(error.isEmpty());
    ASSERT_TRUE(probe.waitReady());
    EXPECT_EQ(probe.waitStatus(QStringLiteral("Init"))->text, probe.driver.capabilities());
    // The clock is still asked for, as it is not taken from the cache; services, profiles and
    // limits are.
    EXPECT_EQ(second.ops(), QStringList({"GetSystemDateAndTime"}));
    // Moves use the cached profile.
    probe.driver.do_PTZ(QStringLiteral("ContinuousMove"), false, 30, 0, 0, 1920, 1080, 1, -1, -1);
    const SoapRequest move = second.waitFor(QStringLiteral("ContinuousMove"));
    EXPECT_EQ(move.auth, QStringLiteral("ok"));
    EXPECT_EQ(move.path, QStringLiteral("/onvif/PTZ"));
    EXPECT_TRUE(move.body.contains(QLatin1String("<ProfileToken>Profile_1</ProfileToken>")));
}

TEST(OnvifProbeCache, ExportBeforeAProbeIsEmpty)
{
    OnvifMockCamera camera(hikvisionCamera());
    // There is no waitReady here, so the driver is asked while it has learnt nothing.
    Probe probe(camera);
    EXPECT_TRUE(probe.driver.exportProbeCache().isEmpty());
}

TEST(OnvifProbeCache, Media2CacheKeepsTheVideoSource)
{
    OnvifMockCamera camera(sunbaCamera());
    Probe probe(camera);
    ASSERT_TRUE(probe.waitReady());
    // With Media2 the video source token must be in the cache as well, so that a driver loading it
    // need not ask for the sources again.
    const QJsonObject defaults = onvifData(probe.driver.exportProbeCache()).value(QLatin1String("defaults")).toObject();
    EXPECT_EQ(defaults.value(QLatin1String("media_flavor")).toString(), QStringLiteral("media2"));
    EXPECT_EQ(defaults.value(QLatin1String("video_source_token")).toString(), QStringLiteral("video_source"));
}

// Loads of a changed cache, checked through what the driver then exports.
class OnvifProbeCacheLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests below can rely
        // on a running camera and a filled cache.
        ASSERT_TRUE(camera.isRunning());
        cache = probedCache(camera);
        ASSERT_FALSE(cache.isEmpty());
    }
    // Built anew for each test of the fixture, together with its port, which the cache then names
    // as its target.
    OnvifMockCamera camera{hikvisionCamera()};
    QJsonObject cache;
};

TEST_F(OnvifProbeCacheLoad, AcceptedVariants)
{
    const QString device = QStringLiteral("http://www.onvif.org/ver10/device/wsdl");
    const QString media2 = QStringLiteral("http://www.onvif.org/ver20/media/wsdl");
    const QString ptz = QStringLiteral("http://www.onvif.org/ver20/ptz/wsdl");
    struct Row
    {
        const char *name;
        // Gets its own copy of the fixture's cache, so the rows do not affect each other.
        std::function<QJsonObject(QJsonObject)> change;
        std::function<void(Onvif &, const QJsonObject &exported)> check;
    };
    const Row rows[] = {
        {"driver and user in capitals",
         [&](QJsonObject c) {
             c.insert(QStringLiteral("driver"), QStringLiteral("ONVIF"));
             // Driver name and account are compared without regard to case; the row has no further
             // check because loading and becoming ready is the whole point.
             setMember(c, QStringLiteral("target"), QStringLiteral("user"), kUser.toUpper());
             return c;
         },
         [](Onvif &, const QJsonObject &) {}},
        {"dictionary without the device gains it",
         [&](QJsonObject c) {
             // The null value removes the device entry. The driver must then fill in the standard
             // device_service path on the camera's own port.
             return withOnvif(c, [&](QJsonObject &o) { setMember(o, "services_dictionnary", device, QJsonValue()); });
         },
         [&](Onvif &, const QJsonObject &e) {
             EXPECT_EQ(onvifData(e).value("services_dictionnary").toObject().value(device).toString(),
                       QStringLiteral("http://127.0.0.1:%1/onvif/device_service").arg(camera.portText()));
         }},
        {"dictionary with the device keeps its address",
         [&](QJsonObject c) {
             return withOnvif(c, [&](QJsonObject &o) {
                 // A path other than the standard one, to tell a kept address from one the driver
                 // filled in itself.
                 setMember(o, "services_dictionnary", device, QStringLiteral("http://127.0.0.1:%1/onvif/dev").arg(camera.portText()));
             });
         },
         [&](Onvif &, const QJsonObject &e) {
             EXPECT_EQ(onvifData(e).value("services_dictionnary").toObject().value(device).toString(),
                       QStringLiteral("http://127.0.0.1:%1/onvif/dev").arg(camera.portText()));
         }},
        {"limits with only x_max set y and z to 1",
         [&](QJsonObject c) {
             // Replaces the whole limits object, so y_max and z_max are absent rather than 1.0
             // from the probe.
             return withOnvif(c, [](QJsonObject &o) { o.insert("limits", QJsonObject{{"x_max", 0.25}}); });
         },
         [](Onvif &, const QJsonObject &e) {
             const QJsonObject limits = onvifData(e).value("limits").toObject();
             EXPECT_DOUBLE_EQ(limits.value("x_max").toDouble(), 0.25);
             EXPECT_DOUBLE_EQ(limits.value("y_max").toDouble(), 1.0);
             EXPECT_DOUBLE_EQ(limits.value("z_max").toDouble(), 1.0);
         }},
        {"media flavour unknown with Media2 in the dictionary",
         [&](QJsonObject c) {
             return withOnvif(c, [&](QJsonObject &o) {
                 // The address is a bare path without scheme or host, which is accepted. As the
                 // stored flavour says nothing, the Media2 entry in the dictionary has to decide;
                 // the unchanged cache says media1.
                 setMember(o, "services_dictionnary", media2, QStringLiteral("/onvif/media2"));
                 setMember(o, "defaults", "media_flavor", QStringLiteral("unknown"));
             });
         },
         [](Onvif &d, const QJsonObject &) { EXPECT_EQ(d.mediaFlavorName(), QStringLiteral("Media2")); }},
        {"no PTZ namespace ends in no-ptz",
         [&](QJsonObject c) {
             return withOnvif(c, [&](QJsonObject &o) {
                 // Both versions of the PTZ namespace are taken out, so that neither can supply an
                 // address. Loading still succeeds: a camera without PTZ is a valid result, not a
                 // broken cache.
                 setMember(o, "services_dictionnary", ptz, QJsonValue());
                 setMember(o, "services_dictionnary", QStringLiteral("http://www.onvif.org/ver10/ptz/wsdl"), QJsonValue());
             });
         },
         [](Onvif &d, const QJsonObject &) { EXPECT_EQ(d.capabilities(), QStringLiteral("no-ptz")); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new driver for each row but the same camera, because the target in the cache holds
        // that camera's port.
        Probe probe(camera);
        QString error;
        ASSERT_TRUE(probe.driver.loadProbeCache(row.change(cache), &error)) << error.toStdString();
        ASSERT_TRUE(probe.waitReady());
        EXPECT_EQ(probe.waitStatus(QStringLiteral("Init"))->text, probe.driver.capabilities());
        // The check sees the driver itself and a fresh export, which shows what the load made of
        // the changed cache.
        row.check(probe.driver, probe.driver.exportProbeCache());
    }
}

TEST_F(OnvifProbeCacheLoad, RefusedCachesLeaveTheDriverToProbe)
{
    struct Row
    {
        const char *name;
        std::function<QJsonObject(QJsonObject)> change;
        const char *error;
    };
    // Lifts an edit of data.onvif to a change of the whole cache. The edit is captured by value
    // because the returned function outlives the reference passed in.
    const auto onvifChange = [](const std::function<void(QJsonObject &)> &change) {
        return [change](QJsonObject c) { return withOnvif(c, change); };
    };
    // The order matters: the end of the test picks the row with the address of another host by its
    // index, 12 counted from 0. A row inserted before it shifts that choice.
    const Row rows[] = {
        {"format as text", [](QJsonObject c) { c.insert("cache_format", "1"); return c; },
         "Invalid cache_format (expected 1)"},
        {"format 2", [](QJsonObject c) { c.insert("cache_format", 2); return c; }, "Invalid cache_format (expected 1)"},
        {"format missing", [](QJsonObject c) { c.remove("cache_format"); return c; }, "Invalid cache_format (expected 1)"},
        {"another driver", [](QJsonObject c) { c.insert("driver", "axis"); return c; },
         "Cache driver mismatch (expected onvif)"},
        {"driver as a number", [](QJsonObject c) { c.insert("driver", 1); return c; },
         "Cache driver mismatch (expected onvif)"},
        {"another account",
         [](QJsonObject c) { setMember(c, "target", "user", "admin"); return c; },
         "Cache target mismatch (proto/ip/port/user)"},
        {"another camera",
         [](QJsonObject c) { setMember(c, "target", "ip", "127.0.0.2"); return c; },
         "Cache target mismatch (proto/ip/port/user)"},
        {"target missing", [](QJsonObject c) { c.remove("target"); return c; },
         "Cache target mismatch (proto/ip/port/user)"},
        {"no onvif data", [](QJsonObject c) { c.insert("data", QJsonObject{}); return c; }, "Missing data.onvif"},
        {"onvif data as a list", [](QJsonObject c) { c.insert("data", QJsonObject{{"onvif", QJsonArray{1}}}); return c; },
         "Missing data.onvif"},
        {"empty dictionary", onvifChange([](QJsonObject &o) { o.insert("services_dictionnary", QJsonObject{}); }),
         "Missing data.onvif.services_dictionnary"},
        {"address as a number",
         onvifChange([](QJsonObject &o) { setMember(o, "services_dictionnary", "http://www.onvif.org/ver20/ptz/wsdl", 80); }),
         "Invalid data.onvif.services_dictionnary (addresses must be texts)"},
        {"address of another host",
         onvifChange([](QJsonObject &o) {
             // Host and scheme are both held against the target, and either difference gives the
             // same message, which names the namespace and not the address. This keeps a cache
             // from sending the driver's requests elsewhere.
             setMember(o, "services_dictionnary", "http://www.onvif.org/ver20/ptz/wsdl", "http://198.51.100.7/onvif/PTZ");
         }),
         "Cache address of another host: http://www.onvif.org/ver20/ptz/wsdl"},
        {"address of another scheme",
         onvifChange([](QJsonObject &o) {
             setMember(o, "services_dictionnary", "http://www.onvif.org/ver20/ptz/wsdl", "file:///etc/passwd");
         }),
         "Cache address of another host: http://www.onvif.org/ver20/ptz/wsdl"},
        {"profile token as a number", onvifChange([](QJsonObject &o) { setMember(o, "defaults", "profile_token", 1); }),
         "Invalid data.onvif.defaults.profile_token"},
        {"limit as text", onvifChange([](QJsonObject &o) { setMember(o, "limits", "x_max", "0.5"); }),
         "Invalid data.onvif.limits.x_max"},
        {"profile token missing", onvifChange([](QJsonObject &o) { setMember(o, "defaults", "profile_token", QJsonValue()); }),
         "Missing data.onvif.defaults.profile_token"},
    };
    testsupport::LogCapture log;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Probe probe(camera);
        QString error;
        EXPECT_FALSE(probe.driver.loadProbeCache(row.change(cache), &error));
        // The full text is compared, so changing a message in the driver means changing it here.
        EXPECT_EQ(error, QLatin1String(row.error));
        EXPECT_TRUE(log.has(QStringLiteral("[WARN] ONVIF :: probe cache refused :: ") + QLatin1String(row.error)));
        // After a refusal the driver must have nothing to export. Only the row with the missing
        // profile token is exempt from this.
        EXPECT_TRUE(probe.driver.exportProbeCache().isEmpty() ||
                    QLatin1String(row.error) == QLatin1String("Missing data.onvif.defaults.profile_token"));
    }
    // The driver of a refused cache probes afresh. On a camera of its own: the
    // drivers above may still have a request on its way to theirs.
    OnvifMockCamera own(hikvisionCamera());
    ASSERT_TRUE(own.isRunning());
    const QJsonObject ownCache = probedCache(own);
    // The probe that made ownCache has already left its requests in the history; what follows this
    // count belongs to the new driver.
    const int before = int(own.ops().size());
    Probe probe(own);
    QString error;
    EXPECT_FALSE(probe.driver.loadProbeCache(rows[12].change(ownCache), &error));
    EXPECT_EQ(error, QLatin1String(rows[12].error));
    ASSERT_TRUE(probe.waitReady());
    // The complete probe in its order, against the single clock request after an accepted cache.
    EXPECT_EQ(own.ops().mid(before), QStringList({"GetSystemDateAndTime", "GetServices", "GetProfiles", "GetNode", "GetPresets",
                                     "GetStatus"}));
}

TEST(OnvifProbeCacheFile, StoredFileRoundTripAndBrokenFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camera.json"));
    OnvifMockCamera camera(hikvisionCamera());
    {
        // Saving before the probe is done must fail and must not leave an empty file that a later
        // load would stumble over.
        Probe probe(camera);
        EXPECT_FALSE(PtzProbeCacheFile::save(probe.driver, path)); // nothing learnt yet
        EXPECT_FALSE(QFile::exists(path));
        ASSERT_TRUE(probe.waitReady());
        ASSERT_TRUE(PtzProbeCacheFile::save(probe.driver, path));
    }
    QFile stored(path);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Kept in memory because the rows below overwrite the file, two of them with altered versions
    // of this text.
    const QByteArray good = stored.readAll();
    {
        Probe probe(camera);
        ASSERT_TRUE(PtzProbeCacheFile::load(probe.driver, path));
        // Counted after the load and before the driver becomes ready. The camera is the one that
        // was stored, so the target matches and only the clock is requested.
        const int before = camera.ops().size();
        ASSERT_TRUE(probe.waitReady());
        EXPECT_EQ(camera.ops().mid(before), QStringList({"GetSystemDateAndTime"}));
    }

    struct Row
    {
        const char *name;
        QByteArray content;
        const char *reason;
    };
    const Row rows[] = {
        {"not JSON", "cache_format=1", "not JSON ("},
        {"cut short", good.left(good.size() / 2), "not JSON ("},
        {"a JSON list", "[1, 2]", "not a JSON object"},
        {"too large", QByteArray(PtzProbeCacheFile::maxBytes + 1, ' '), "file too large"},
        {"another format", QByteArray(good).replace("\"cache_format\": 1", "\"cache_format\": 7"),
         "Invalid cache_format (expected 1)"},
    };
    testsupport::LogCapture log;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QFile file(path);
        // Truncating matters, since a row can be shorter than the one before and would otherwise
        // keep its tail.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(row.content), row.content.size());
        file.close();
        // A camera with an empty history, so that a GetServices seen below can only come from this
        // driver's full probe.
        OnvifMockCamera fresh(hikvisionCamera());
        Probe probe(fresh);
        EXPECT_FALSE(PtzProbeCacheFile::load(probe.driver, path));
        EXPECT_TRUE(log.has(QStringLiteral("[WARN] Native PTZ interface :: probe cache refused :: %1 :: %2")
                                .arg(path, QLatin1String(row.reason))))
            << log.lines().join('\n').toStdString();
        ASSERT_TRUE(probe.waitReady());
        EXPECT_TRUE(fresh.ops().contains(QStringLiteral("GetServices")));
    }
    Probe probe(camera);
    // A file that does not exist is simply a failed load.
    EXPECT_FALSE(PtzProbeCacheFile::load(probe.driver, dir.filePath(QStringLiteral("absent.json"))));
}

// Something other than a file at the cache's path is refused at once. A FIFO
// used to block the load until a writer came: the test plays that writer when
// the load has not returned, so that a regression fails instead of hanging.
TEST(OnvifProbeCacheFile, NoFileAtThePathIsRefusedWithoutWaiting)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.json"));
    ASSERT_TRUE(QDir().mkdir(folder));
    OnvifMockCamera camera(hikvisionCamera());
    testsupport::LogCapture log;
    for (const QString &path : {fifo, folder}) {
        SCOPED_TRACE(path.toStdString());
        Probe probe(camera);
        // Runs on a thread of its own so that the test can time it. The thread uses this
        // iteration's driver and path by reference, so it must have ended before they go out of
        // scope.
        std::future<bool> loaded = std::async(std::launch::async, [&] { return PtzProbeCacheFile::load(probe.driver, path); });
        const bool returned = loaded.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!returned) {
            // Opening the FIFO for writing releases a reader blocked in open, and closing it at
            // the end of this block gives that reader the end of the file.
            QFile writer(path);
            writer.open(QIODevice::WriteOnly);
        }
        EXPECT_TRUE(returned);
        // Blocks until the load has ended, which also makes it safe to use the driver on this
        // thread again.
        EXPECT_FALSE(loaded.get());
        EXPECT_TRUE(log.has(QStringLiteral("[WARN] Native PTZ interface :: probe cache refused :: %1 :: not a regular file")
                                .arg(path)))
            << log.lines().join('\n').toStdString();
        // The refusal leaves the driver usable: it goes on to probe the camera as if there were no
        // cache.
        ASSERT_TRUE(probe.waitReady());
    }
}

} // namespace
