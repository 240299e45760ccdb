/*
 * Runs tables of URL texts through TarnixURLRoute::parse() and compares the resulting route, or
 * its absence, with the one expected. The fixture makes a real home folder because open and reveal
 * routes are given only for paths that exist on disk. The logging form of a URL is checked
 * separately, without the fixture.
 */
#include "shell/tarnix_url_route.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/test_support.h"

namespace tarnix::shell {
namespace {

using Kind = TarnixURLRoute::Kind;

// A home folder with Documents/ and a file whose name needs escaping.
class URLRouteTest : public ::testing::Test {
  protected:
    URLRouteTest() {
        std::filesystem::create_directories(tmp / "home/Documents");
        std::ofstream(tmp / "home/Documents/a b.txt") << "x";
        home = QString::fromStdString(tmp / "home");
    }
    // Passes the fixture's home, so "~" in a case means the temporary folder and not the user's
    // own.
    std::optional<TarnixURLRoute> parse(const QString& text) {
        return TarnixURLRoute::parse(QUrl(text), home);
    }
    enginetest::TempDir tmp;
    QString home;
};

TEST_F(URLRouteTest, SearchRoutes) {
    struct Case {
        const char* url;
        // nullopt means that the URL must give no route at all.
        std::optional<QString> query;
    };
    const Case cases[] = {
        {"tarnix://search?q=notes", QString("notes")},
        {"TARNIX://SEARCH?Q=notes", QString("notes")},  // scheme, route and item names without case
        {"tarnix:search?q=notes", QString("notes")},    // path route
        {"tarnix:///search/?q=notes", QString("notes")},    // path route trimmed of "/"
        {"tarnix://search?q=a%20b%3Ac", QString("a b:c")},  // escapes decoded
        {"tarnix://search?q=%20", QString(" ")},            // not trimmed
        {"tarnix://search?q=a&q=b", QString("a")},          // the first item decides
        {"tarnix://search?x=1&Q=b", QString("b")},
        {"tarnix://search?q&q=b", std::nullopt},  // first q has no value
        {"tarnix://search?q=", std::nullopt},
        {"tarnix://search", std::nullopt},
        {"http://search?q=notes", std::nullopt},
        {"search?q=notes", std::nullopt},
        {"tarnix://find?q=notes", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto route = parse(c.url);
        if (!c.query) {
            EXPECT_FALSE(route.has_value());
            continue;
        }
        // Must stop the test here, since the lines below read through the optional.
        ASSERT_TRUE(route.has_value());
        EXPECT_EQ(route->kind, Kind::search);
        EXPECT_EQ(route->value, *c.query);
    }
}

TEST_F(URLRouteTest, OpenAndRevealTakeOnlyExistingAbsolutePaths) {
    const QString docs = home + "/Documents";
    const QString file = docs + "/a b.txt";
    // Already escaped once, with the space as "%20". Escaping it again for the query makes that
    // "%2520"; the query decoding in firstItem() undoes one layer and the file URL's path the
    // other.
    const QByteArray fileURL = QUrl::fromLocalFile(file).toEncoded();
    struct Case {
        QString url;
        std::optional<TarnixURLRoute> want;
    };
    // The cases with a server or a web address carry the path of a file that does exist, so they
    // can fail only for their host or scheme, not for a missing file.
    const Case cases[] = {
        {"tarnix://open?path=~/Documents", TarnixURLRoute{Kind::open, docs}},
        {"tarnix://reveal?path=" + QUrl::toPercentEncoding(file),
         TarnixURLRoute{Kind::reveal, file}},
        {"tarnix://open?path=" + QUrl::toPercentEncoding(fileURL),
         TarnixURLRoute{Kind::open, file}},
        {"tarnix://Open?PATH=" + QUrl::toPercentEncoding(docs + "/../Documents/./"),
         TarnixURLRoute{Kind::open, docs}},
        {"tarnix://open?path=" + QUrl::toPercentEncoding(docs + "/missing.txt"), std::nullopt},
        {"tarnix://open?path=relative/path", std::nullopt},
        {"tarnix://open?path=//net/share", std::nullopt},
        {"tarnix://open?path=" + QUrl::toPercentEncoding("file://server" + file), std::nullopt},
        {"tarnix://open?path=" + QUrl::toPercentEncoding("https://example.com" + file),
         std::nullopt},
        {"tarnix://open?path=", std::nullopt},
        {"tarnix://open", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // Compares whole optionals, so kind and value must both match, and an expected nullopt
        // matches only a refused URL.
        EXPECT_EQ(parse(c.url), c.want);
    }
}

TEST_F(URLRouteTest, SettingsIgnoresItsParameters) {
    // The first takes its name from the path, the other two from the host; the "/" after SETTINGS
    // is then never looked at.
    for (const char* url : {"tarnix:settings", "tarnix://settings?x=1", "tarnix://SETTINGS/"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(parse(url), (TarnixURLRoute{Kind::settings, {}}));
    }
    EXPECT_FALSE(parse("tarnix://preferences"));
}

TEST(LoggableURLTest, DropsQueryAndFragment) {
    EXPECT_EQ(loggableURL(QUrl("tarnix://search?q=salary%20review#x")), "tarnix://search");
    // The user name and password go as well, while the host, which is the route name, stays
    // readable in the log.
    EXPECT_EQ(loggableURL(QUrl("tarnix://user:pw@open?path=/home/ann/x")), "tarnix://open");
}

}  // namespace
}  // namespace tarnix::shell
