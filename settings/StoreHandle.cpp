#include "settings/StoreHandle.h"

#include "settings/StoreFile.h"
#include "settings/StoreLock.h"

#include <QFileInfo>

#include <map>
#include <memory>

// The operation under way on one store file.
class StoreOperation
{
public:
    explicit StoreOperation(const QString &file) : path(file), lock(file)
    {
        failed = lock.refused() || !StoreFile::read(path, &keys);
        if (failed)
            keys.clear();
        read = keys;
    }

    // The write of the operation, once its last handle is released.
    void finish()
    {
        if (!failed && keys != read)
            failed = !StoreFile::write(path, keys);
    }

    const QString path;
    const StoreLock lock;
    StoreView::Keys keys; // as the operation's handles leave them
    StoreView::Keys read; // as read from the file
    bool failed = false;
    int handles = 0;
};

namespace {

// The operations under way on this thread, by store file; read and written
// by this thread only.
thread_local std::map<QString, std::unique_ptr<StoreOperation>> t_operations;

// The operation on storeFile of this thread, started when there is none.
StoreOperation *join(const QString &storeFile)
{
    const QString path = QFileInfo(storeFile).absoluteFilePath();
    auto &operation = t_operations[path];
    if (!operation)
        operation = std::make_unique<StoreOperation>(path);
    ++operation->handles;
    return operation.get();
}

} // namespace

StoreHandle::StoreHandle(const QString &storeFile) : m_operation(join(storeFile)), m_view(&m_operation->keys) {}

StoreHandle::~StoreHandle()
{
    if (--m_operation->handles > 0) {
        if (m_failed)
            *m_failed = m_operation->failed;
        return;
    }
    m_operation->finish();
    if (m_failed)
        *m_failed = m_operation->failed;
    const QString path = m_operation->path;
    t_operations.erase(path); // lets the lock go
}

bool StoreHandle::refused() const
{
    return m_operation->failed;
}
