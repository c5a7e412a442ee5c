#pragma once

// Owners for libxml2 objects: each alias is a std::unique_ptr whose deleter is
// the library's own free function, so every way out of a reader releases them.

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>

namespace lx {

struct DocDeleter
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct XPathContextDeleter
{
    void operator()(xmlXPathContext *ctx) const { xmlXPathFreeContext(ctx); }
};
struct XPathObjectDeleter
{
    void operator()(xmlXPathObject *obj) const { xmlXPathFreeObject(obj); }
};
// Strings that libxml2 hands out (xmlNodeGetContent, xmlGetProp).
struct StringDeleter
{
    void operator()(xmlChar *text) const { xmlFree(text); }
};

using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;
using XPathContextPtr = std::unique_ptr<xmlXPathContext, XPathContextDeleter>;
using XPathObjectPtr = std::unique_ptr<xmlXPathObject, XPathObjectDeleter>;
using StringPtr = std::unique_ptr<xmlChar, StringDeleter>;

} // namespace lx
