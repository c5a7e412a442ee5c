#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <sys/types.h>
#include <unistd.h>

namespace testsupport {

// The tests run as root, whom no permission keeps from reading a file. For
// its lifetime this object makes the whole process (real and effective ids)
// the unprivileged user "nobody"; root stays the saved id, so the destructor
// can switch back.
class AsOtherUser
{
public:
    static constexpr uid_t kId = 65534;

    AsOtherUser() { active = getuid() == 0 && setresgid(kId, kId, 0) == 0 && setresuid(kId, kId, 0) == 0; }
    ~AsOtherUser()
    {
        if (setresuid(0, 0, 0) == 0)
            (void)setresgid(0, 0, 0);
    }
    AsOtherUser(const AsOtherUser &) = delete;
    AsOtherUser &operator=(const AsOtherUser &) = delete;

    // Hands a folder and everything below it to that user.
    static bool giveTree(const QString &path)
    {
        bool ok = lchown(QFile::encodeName(path).constData(), kId, kId) == 0;
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ok = lchown(QFile::encodeName(it.next()).constData(), kId, kId) == 0 && ok;
        return ok;
    }

    bool active = false;
};

} // namespace testsupport
