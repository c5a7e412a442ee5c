#pragma once

#include "settings/StoreView.h"

#include <QString>

class StoreOperation;

// One operation on the settings store's file, with a view on its keys.
//
// The rule of the store, for every read and write of it:
// - the first handle on a file that a thread opens starts the operation: it
//   takes the store's lock (StoreLock) and reads the file afresh;
// - every further handle of that thread on the file joins it, and all of
//   them share one set of keys in memory (each with a group stack of its own);
// - when the last of them is released the keys, when they changed, are
//   written once, whole (StoreFile), and the lock is let go.
// So an operation sees no change of another process halfway, and a kill at
// any moment leaves the file as it was before the operation or after it.
//
// A refused lock or an unreadable file fails the operation as a whole:
// nothing is read (the keys are empty) and nothing is written; its changes
// are dropped. A write that fails leaves the file as it was and drops them
// too. Either way the handle reports the failure (reportTo).
class StoreHandle
{
public:
    explicit StoreHandle(const QString &storeFile);
    ~StoreHandle();
    StoreHandle(const StoreHandle &) = delete;
    StoreHandle &operator=(const StoreHandle &) = delete;

    StoreView &operator*() { return m_view; }
    StoreView *operator->() { return &m_view; }

    // Whether the operation has already failed: its lock was refused or its
    // file could not be read.
    bool refused() const;

    // *failed is told, when this handle is released, whether the operation
    // failed: as far as known then (refused) when other handles of it are
    // still open, and with its write when it was the last one.
    void reportTo(bool *failed) { m_failed = failed; }

private:
    StoreOperation *m_operation;
    StoreView m_view;
    bool *m_failed = nullptr;
};
