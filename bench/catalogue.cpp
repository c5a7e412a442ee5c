// The application catalogue's handling of a large apps-list answer: the
// packages read from the JSON answer, then their distinct download addresses
// (each resolved, the token added on the list's own server, duplicates
// dropped). Beside it, the reference: the same address work for every
// package without any duplicate check, the floor of that step. Run at 10,000
// and 100,000 packages, so that the growth shows: about 10 from one to the
// other for work that is linear in the packages, about 100 for a check that
// compares each address with all those taken before.
//
//   bench_catalogue [--runs N]

#include "bench/support/BenchStats.h"
#include "update/CatalogueRules.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QUrl kList("https://svc.example:8443/apps/list");

// An answer of count packages: two in three on the list's own server, the
// others elsewhere, every tenth one a repeat of the package before it.
QByteArray answerOf(int count)
{
    QJsonObject answer;
    for (int i = 0; i < count; ++i) {
        const int n = i % 10 == 9 ? i - 1 : i;
        const QString link = n % 3 == 2 ? QString("https://cdn.example/pkg/VEDavaza-3.5.%1.zip").arg(n)
                                        : QString("/files/VEDavaza-3.5.%1.zip").arg(n);
        answer.insert(QString::number(i), QJsonObject{{"name", QString("VEDavaza-3.5.%1.zip").arg(n)},
                                                      {"arch", "Windows/64"},
                                                      {"size", 1000 + n},
                                                      {"download_link", link}});
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// The reference: every package's address resolved and encoded once, nothing
// compared.
qsizetype resolveAll(const AppsList &list)
{
    QList<QUrl> urls;
    QStringList texts;
    for (qsizetype i = 0; i < list.packages.size(); ++i) {
        const QUrl url = CatalogueRules::packageUrl(kList, list.links.at(i), list.urls.at(i));
        texts << url.toString(QUrl::FullyEncoded);
        urls << url;
    }
    return urls.size();
}

struct Figures
{
    std::vector<double> parse, addresses, reference;
};

double msOf(const std::function<void()> &body)
{
    QElapsedTimer timer;
    timer.start();
    body();
    return double(timer.nsecsElapsed()) / 1e6;
}

Figures measure(int count, int runs, qsizetype &taken)
{
    const QByteArray body = answerOf(count);
    const QString token(64, 'f');
    Figures figures;
    for (int run = 0; run < runs; ++run) {
        AppsList list;
        figures.parse.push_back(msOf([&] { CatalogueRules::parseAppsList(body, QString(), list); }));
        // Paired and alternating, so that the machine's load falls on both.
        const auto ours = [&] {
            QList<UpdateAsset> packages;
            figures.addresses.push_back(
                msOf([&] { taken = CatalogueRules::takeDownloadUrls(kList, list, token, true, packages).size(); }));
        };
        const auto reference = [&] { figures.reference.push_back(msOf([&] { resolveAll(list); })); };
        if (run % 2 == 0) {
            ours();
            reference();
        } else {
            reference();
            ours();
        }
    }
    return figures;
}

void print(int count, const Figures &f, qsizetype taken)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < f.addresses.size(); ++i)
        ratios.push_back(f.reference[i] > 0 ? f.addresses[i] / f.reference[i] : 0.0);
    std::printf("%7d packages (%lld distinct addresses): answer read %.1f ms (%s); addresses %.1f ms (%s) against "
                "the reference %.1f ms (%s), ratio %.2f (%s)\n",
                count, static_cast<long long>(taken), benchstats::median(f.parse), qPrintable(benchstats::spread(f.parse)),
                benchstats::median(f.addresses), qPrintable(benchstats::spread(f.addresses)),
                benchstats::median(f.reference), qPrintable(benchstats::spread(f.reference)), benchstats::median(ratios),
                qPrintable(benchstats::spread(ratios, 2)));
    const QByteArray figure = "addresses_ms_vs_no_duplicate_check_" + QByteArray::number(count);
    benchstats::printResult("catalogue", figure.constData(), benchstats::median(f.addresses),
                            benchstats::median(f.reference), ratios);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args.at(i) == "--runs")
            runs = std::max(1, args.at(i + 1).toInt());

    qsizetype smallTaken = 0;
    qsizetype largeTaken = 0;
    const Figures small = measure(10000, runs, smallTaken);
    const Figures large = measure(100000, runs, largeTaken);
    print(10000, small, smallTaken);
    print(100000, large, largeTaken);
    const double growth = benchstats::median(large.addresses) / benchstats::median(small.addresses);
    const double referenceGrowth = benchstats::median(large.reference) / benchstats::median(small.reference);
    std::printf("growth from 10,000 to 100,000 packages: addresses %.1f x, reference %.1f x (linear: about 10)\n",
                growth, referenceGrowth);
    return 0;
}
