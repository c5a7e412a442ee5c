#pragma once

#include "settings/SettingsStore.h"

// One facet of the settings store as the facade reaches it: each call made
// through -> is one operation of the store core (SettingsStore::Operation),
// from its start to the end of the full expression, nested calls between
// facets included. The facet has no other way in, so no operation of the
// facade can see the store core's handle change halfway.
template <class Facet> class FacetEntry
{
public:
    template <class... Parts>
    explicit FacetEntry(SettingsStore &core, Parts &...parts) : m_core(core), m_facet(core, parts...)
    {
    }
    FacetEntry(const FacetEntry &) = delete;
    FacetEntry &operator=(const FacetEntry &) = delete;

    // The call under way on the facet; -> goes on to the facet itself.
    template <class Target> class Call
    {
    public:
        Call(const SettingsStore &core, Target &facet) : m_operation(core), m_facet(facet) {}
        Target *operator->() const { return &m_facet; }

    private:
        SettingsStore::Operation m_operation;
        Target &m_facet;
    };

    Call<Facet> operator->() { return {m_core, m_facet}; }
    Call<const Facet> operator->() const { return {m_core, m_facet}; }
    // The facet itself, for the facets built on it (their calls to it are
    // within an operation already).
    Facet &facet() { return m_facet; }

private:
    const SettingsStore &m_core;
    Facet m_facet;
};
