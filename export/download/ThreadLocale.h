#pragma once

#include <locale.h>

// For its lifetime, gives the calling thread the categories of categoryMask
// (LC_CTYPE_MASK, ...) of the locale called name, the other categories
// staying as they were, then restores the thread's own locale. Only this
// thread is affected, never the process's global locale.
class ThreadLocale
{
public:
    ThreadLocale(int categoryMask, const char *name);
    ~ThreadLocale();
    ThreadLocale(const ThreadLocale &) = delete;
    ThreadLocale &operator=(const ThreadLocale &) = delete;

    // False when the system has no such locale: the thread's stays.
    bool active() const { return m_locale != locale_t(nullptr); }

private:
    locale_t m_locale = locale_t(nullptr);
    locale_t m_previous = locale_t(nullptr);
};
