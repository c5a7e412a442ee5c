/*
 * Feeds response header lines one by one to Http_header_parser and checks the content type, the
 * date and the found flag that build up inside it. A parser lives for one table row, so state
 * carries over between the lines of that row only. The flag needs a status taken as 200, a content
 * type and a date; a row with the status line last shows that it need not come first.
 */
#include "media/Http_header_parser.h"

#include <gtest/gtest.h>

namespace {

struct HeaderCase
{
    // Also the gtest case name: letters, digits and underscores only, and unique in the table.
    const char *name;
    std::vector<const char *> lines;
    const char *contentType;
    const char *date;
    bool found;
};

class HeaderScanner : public ::testing::TestWithParam<HeaderCase>
{
};

} // namespace

TEST_P(HeaderScanner, Lines)
{
    const HeaderCase &c = GetParam();
    Http_header_parser parser;
    for (const char *line : c.lines)
        parser.parse(QByteArray(line));
    EXPECT_EQ(parser.contentType(), QString(c.contentType));
    EXPECT_EQ(parser.date(), QString(c.date));
    EXPECT_EQ(parser.isHeaderFound(), c.found);
}

// Matching looks inside the line, not just at its start: "Content-Length: 2000" contains 200 and
// passes for the status, and cutting "date: " out of "x-update: soon" leaves "x-upsoon".
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderScanner,
    ::testing::Values(
        HeaderCase{"ContentTypeLowerCasedWithoutLineEnd", {"Content-Type: audio/AAC\r\n"}, "audio/aac", "", false},
        HeaderCase{"CompleteInAnyOrder",
                   {"Date: Mon, 21 Dec 2026 10:00:00 GMT\r\n", "Content-Type: audio/mpeg\r\n", "HTTP/1.1 200 OK\r\n"},
                   "audio/mpeg",
                   "mon, 21 dec 2026 10:00:00 gmt",
                   true},
        HeaderCase{
            "NoDateNeverComplete", {"HTTP/1.1 200 OK\r\n", "Content-Type: audio/aac\r\n"}, "audio/aac", "", false},
        HeaderCase{
            "DigitsInContentLengthCountAsStatus",
            {"HTTP/1.1 404 Not Found\r\n", "Content-Length: 2000\r\n", "Content-Type: audio/aac\r\n", "Date: x\r\n"},
            "audio/aac",
            "x",
            true},
        HeaderCase{"NotFoundStaysIncomplete",
                   {"HTTP/1.1 404 Not Found\r\n", "Content-Type: text/html\r\n", "Date: x\r\n"},
                   "text/html",
                   "x",
                   false},
        HeaderCase{"NameEndingInDateIsTakenAsDate", {"X-Update: soon\r\n"}, "", "x-upsoon", false},
        HeaderCase{"LaterLineOverwrites",
                   {"Content-Type: audio/aac\r\n", "Content-Type: audio/mpeg\r\n"},
                   "audio/mpeg",
                   "",
                   false}),
    [](const ::testing::TestParamInfo<HeaderCase> &info) { return std::string(info.param.name); });
