#include "export/download/ThreadLocale.h"

ThreadLocale::ThreadLocale(int categoryMask, const char *name)
{
    // Other categories come from a copy of the thread's locale. A whole new
    // locale needs none, and must not get one: for "C" the C library hands
    // back its own C locale object and drops a base without freeing it.
    const bool whole = categoryMask == LC_ALL_MASK;
    const locale_t base = whole ? locale_t(nullptr) : duplocale(uselocale(locale_t(nullptr)));
    if (!whole && base == locale_t(nullptr))
        return;
    m_locale = newlocale(categoryMask, name, base);
    if (m_locale == locale_t(nullptr)) {
        if (base != locale_t(nullptr))
            freelocale(base); // newlocale leaves its base alone when it fails
        return;
    }
    m_previous = uselocale(m_locale);
}

ThreadLocale::~ThreadLocale()
{
    if (m_locale == locale_t(nullptr))
        return;
    uselocale(m_previous);
    freelocale(m_locale);
}
