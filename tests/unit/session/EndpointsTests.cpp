#include "session/Endpoints.h"
#include "session/LogFormatting.h"
#include "session/WebEngine.h"
#include "support/DemoEndpoints.h"

#include <gtest/gtest.h>

using namespace halcyra;

namespace {

std::optional<URL> maybe(const std::string& text)
{
    return URL::parse(text);
}

}

TEST(URL, keepsTheHostAsWrittenAndSplitsTheParts)
{
    auto parsed = url("https://user@WD5.MyWorkday.test:8443/ashgrove/d/home.htmld?a=1&b=%20#top");
    EXPECT_EQ(parsed.scheme(), "https");
    EXPECT_EQ(parsed.host(), "WD5.MyWorkday.test");
    EXPECT_EQ(parsed.port(), 8443);
    EXPECT_EQ(parsed.path(), "/ashgrove/d/home.htmld");
    EXPECT_EQ(parsed.query(), "a=1&b=%20");
    EXPECT_EQ(parsed.user(), "user");

    EXPECT_FALSE(URL::parse("not a url"));
    EXPECT_FALSE(URL::parse("/relative/path"));
    EXPECT_FALSE(URL::parse(std::string("https://a\0b/", 12)));
    EXPECT_FALSE(url("mailto:someone@ashgrove.test").host());
    EXPECT_EQ(url("https://host/a/b/c.pdf").lastPathComponent(), "c.pdf");
}

TEST(Endpoints, derivedURLsAndHostLists)
{
    auto endpoints = demoEndpoints();
    EXPECT_EQ(endpoints.entryURL().string(), "https://workday.ashgrove.test");
    EXPECT_EQ(endpoints.homeURL().string(), "https://wd5.myworkday.test/ashgrove/d/home.htmld");
    EXPECT_EQ(endpoints.workdayIdentitySuffix(), "identity.myworkday.test");
    EXPECT_EQ(endpoints.allowedInAppHosts(), (std::vector<std::string> { "workday.ashgrove.test", "webapps.ashgrove.test", "login.ashgrove.test", "shib.ashgrove.test", "wd5.myworkday.test", "wd5.identity.myworkday.test" }));
    EXPECT_EQ(endpoints.ssoHosts(), std::vector<std::string> { "login.ashgrove.test" });
}

TEST(Endpoints, duoAPIHostNeedsTheDotButSignInHostDoesNot)
{
    auto endpoints = demoEndpoints();
    EXPECT_TRUE(endpoints.isDuoAPIHost("api-d3m0.duosecurity.test"));
    EXPECT_FALSE(endpoints.isDuoAPIHost("api-d3m0duosecurity.test"));
    EXPECT_FALSE(endpoints.isDuoAPIHost("apid3m0.duosecurity.test"));
    EXPECT_FALSE(endpoints.isDuoAPIHost("API-d3m0.duosecurity.test"));

    EXPECT_TRUE(endpoints.isSignInHost("api-d3m0duosecurity.test"));
    EXPECT_TRUE(endpoints.isSignInHost("api-d3m0.duosecurity.test"));
    EXPECT_TRUE(endpoints.isSignInHost("login.ashgrove.test"));
    EXPECT_FALSE(endpoints.isSignInHost("Login.ashgrove.test"));
    EXPECT_TRUE(endpoints.isSignInHost("shib.ashgrove.test.example"));
    EXPECT_TRUE(endpoints.isSignInHost("wd5.identity.myworkday.test"));
    EXPECT_TRUE(endpoints.isSignInHost("wd3.identity.myworkday.test"));
    EXPECT_FALSE(endpoints.isSignInHost("wd5.myworkday.test"));
}

TEST(Endpoints, workdayHostsEndWithTheEntryHostOrTheWorkdayDomain)
{
    auto endpoints = demoEndpoints();
    EXPECT_TRUE(endpoints.isWorkdayHost("workday.ashgrove.test"));
    EXPECT_TRUE(endpoints.isWorkdayHost("wd5.myworkday.test"));
    EXPECT_TRUE(endpoints.isWorkdayHost("wd5.identity.myworkday.test"));
    EXPECT_FALSE(endpoints.isWorkdayHost("login.ashgrove.test"));
    EXPECT_FALSE(endpoints.isWorkdayHost("myworkday.test.evil"));
}

TEST(Endpoints, signInFlowURLsAreTheOnesBackForwardMayNotReach)
{
    auto endpoints = demoEndpoints();
    for (auto text : { "https://workday.ashgrove.test/", "https://webapps.ashgrove.test/x", "https://login.ashgrove.test/cas/login",
             "https://shib.ashgrove.test/idp", "https://api-d3m0.duosecurity.test/frame", "https://wd5.identity.myworkday.test/wday/authgwy/ashgrove/upc/login",
             "https://wd5.myworkday.test/wday/authgwy/ashgrove/logout.htmld", "https://wd5.myworkday.test/ashgrove/login.flex", "http://login.ashgrove.test/" })
        EXPECT_TRUE(endpoints.isSignInFlowURL(url(text))) << text;
    for (auto text : { "https://wd5.myworkday.test/ashgrove/d/home.htmld", "https://wd5.myworkday.test/ashgrove/d/task/2997$728.htmld", "https://example.test/" })
        EXPECT_FALSE(endpoints.isSignInFlowURL(url(text))) << text;
    EXPECT_FALSE(endpoints.isSignInFlowURL(std::nullopt));
    EXPECT_FALSE(endpoints.isSignInFlowURL(url("about:blank")));
}

TEST(Endpoints, sessionEndAndSignedOutPages)
{
    auto endpoints = demoEndpoints();
    EXPECT_TRUE(endpoints.isSessionEndedURL(url("https://wd5.myworkday.test/wday/authgwy/ashgrove/logout.htmld")));
    EXPECT_TRUE(endpoints.isSessionEndedURL(url("https://wd5.myworkday.test:443/wday/authgwy/ashgrove/logout.htmld?x=1")));
    EXPECT_FALSE(endpoints.isSessionEndedURL(url("http://wd5.myworkday.test/wday/authgwy/ashgrove/logout.htmld")));
    EXPECT_TRUE(endpoints.isSessionEndedURL(url("https://wd5.identity.myworkday.test/wday/authgwy/ashgrove/upc/login")));
    EXPECT_TRUE(endpoints.isSessionEndedURL(url("https://wd5.identity.myworkday.test/wday/authgwy/ashgrove/upc/login?redirect=home")));
    EXPECT_FALSE(endpoints.isSessionEndedURL(url("https://wd5.identity.myworkday.test/wday/authgwy/ashgrove/upc/login?pending=trust")));
    EXPECT_FALSE(endpoints.isSessionEndedURL(url("https://WD5.myworkday.test/wday/authgwy/ashgrove/logout.htmld")));

    auto login = url("https://wd5.myworkday.test/wday/authgwy/ashgrove/login.htmld");
    EXPECT_FALSE(endpoints.isSessionEndedURL(login));
    EXPECT_TRUE(endpoints.isSignedOutURL(login));
    EXPECT_TRUE(endpoints.isRememberDevicePage(login));

    EXPECT_TRUE(endpoints.isSignInOrSignedOutPage(std::nullopt));
    EXPECT_TRUE(endpoints.isSignInOrSignedOutPage(url("https://login.ashgrove.test/cas/login?service=x")));
    EXPECT_TRUE(endpoints.isSignInOrSignedOutPage(url("http://login.ashgrove.test/cas/login")));
    EXPECT_FALSE(endpoints.isSignInOrSignedOutPage(url("https://wd5.myworkday.test/ashgrove/d/home.htmld")));
}

TEST(Endpoints, homeAndRememberDevicePages)
{
    auto endpoints = demoEndpoints();
    EXPECT_TRUE(endpoints.isHomeURL(url("https://wd5.myworkday.test/ashgrove/d/home.htmld")));
    EXPECT_TRUE(endpoints.isHomeURL(url("http://wd5.myworkday.test/ashgrove/d/home.htmld?x#y")));
    EXPECT_FALSE(endpoints.isHomeURL(url("https://wd5.myworkday.test/ashgrove/d/home.htmld/")));
    EXPECT_FALSE(endpoints.isHomeURL(std::nullopt));

    EXPECT_TRUE(endpoints.isRememberDevicePage(url("https://wd5.identity.myworkday.test/wday/authgwy/ashgrove/upc/login?pending=trust")));
    EXPECT_FALSE(endpoints.isRememberDevicePage(url("https://wd5.identity.myworkday.test/wday/authgwy/ashgrove/upc/login?pending=mfa")));
    EXPECT_FALSE(endpoints.isRememberDevicePage(url("http://wd5.identity.myworkday.test/wday/authgwy/ashgrove/upc/login?pending=trust")));
}

TEST(LogFormatting, redactedURLKeepsOnlySchemeHostAndPort)
{
    EXPECT_EQ(redactedURL(maybe("https://demo:secret@login.ashgrove.test/cas/login?service=x#frag")), "https://login.ashgrove.test");
    EXPECT_EQ(redactedURL(maybe("HTTPS://wd5.myworkday.test:8443/ashgrove/d/home.htmld")), "https://wd5.myworkday.test:8443");
    EXPECT_EQ(redactedURL(maybe("http://WD5.MyWorkday.test:443/")), "http://WD5.MyWorkday.test:443");
    EXPECT_EQ(redactedURL(maybe("http://[::1]:8080/x")), "http://[::1]:8080");
    EXPECT_EQ(redactedURL(std::nullopt), "[redacted URL]");
    EXPECT_EQ(redactedURL(maybe("about:blank")), "[redacted URL]");
    EXPECT_EQ(redactedURL(maybe("file:///home/demo/secret.pdf")), "[redacted URL]");
    EXPECT_EQ(redactedURL(maybe("https:///path-only")), "[redacted URL]");
}

TEST(LogFormatting, errorSummaryGivesDomainAndCode)
{
    EXPECT_EQ(errorSummary(WebError { "NSURLErrorDomain", -1009, std::nullopt }), "NSURLErrorDomain (-1009)");
}
