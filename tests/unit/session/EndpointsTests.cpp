#include "session/Endpoints.h"
#include "session/LogFormatting.h"
#include "session/PageScripts.h"
#include "session/WebEngine.h"
#include "support/DemoEndpoints.h"

#include <gtest/gtest.h>

using namespace halcyra;

TEST(URL, textThatIsNoAbsoluteAddressOrHasNoHostIsRefused)
{
    EXPECT_FALSE(URL::parse("not a url"));
    EXPECT_FALSE(URL::parse("/relative/path"));
    EXPECT_FALSE(URL::parse(std::string("https://a\0b/", 12)));
    EXPECT_FALSE(url("mailto:someone@ashgrove.test").host());
}

// Each test of an address or host: the ones it must accept, then the ones it must refuse.
template <typename Argument>
void expectTest(bool (Endpoints::*test)(const Argument&) const, const char* name, std::initializer_list<std::string> accepted, std::initializer_list<std::string> refused)
{
    auto endpoints = demoEndpoints();
    auto argument = [](const std::string& text) -> Argument {
        if constexpr (std::is_same_v<Argument, std::string>)
            return text;
        else
            return url(text);
    };
    for (const auto& text : accepted)
        EXPECT_TRUE((endpoints.*test)(argument(text))) << name << " refused " << text;
    for (const auto& text : refused)
        EXPECT_FALSE((endpoints.*test)(argument(text))) << name << " accepted " << text;
}

// The Duo API host needs whole labels; the sign-in and Workday host tests are loose suffix rules
// that only classify pages, so look-alike hosts pass them (trust decisions never ask them).
TEST(Endpoints, duoHostNeedsWholeLabelsWhilePageClassificationAcceptsLookAlikeSuffixes)
{
    expectTest(&Endpoints::isDuoAPIHost, "isDuoAPIHost", { "api-d3m0.duosecurity.test" }, { "api-d3m0duosecurity.test", "apid3m0.duosecurity.test", "API-d3m0.duosecurity.test" });
    expectTest(&Endpoints::isSignInHost, "isSignInHost", { "api-d3m0duosecurity.test", "api-d3m0.duosecurity.test", "login.ashgrove.test", "shib.ashgrove.test.example", "wd3.identity.myworkday.test" }, { "Login.ashgrove.test", "wd5.myworkday.test" });
    expectTest(&Endpoints::isWorkdayHost, "isWorkdayHost", { "workday.ashgrove.test", "wd5.myworkday.test", "wd5.identity.myworkday.test", "evilmyworkday.test" }, { "login.ashgrove.test", "myworkday.test.evil" });
}

TEST(Endpoints, pageTestsTellSignInSignedOutHomeAndRememberDevicePages)
{
    const std::string tenant = "https://wd5.myworkday.test";
    const std::string identity = "https://wd5.identity.myworkday.test/wday/authgwy/ashgrove/upc/login";
    const std::string logout = "/wday/authgwy/ashgrove/logout.htmld";
    const std::string gatewayLogin = tenant + "/wday/authgwy/ashgrove/login.htmld";
    const std::string home = "/ashgrove/d/home.htmld";

    expectTest(&Endpoints::isSignInFlowURL, "isSignInFlowURL",
        { "https://workday.ashgrove.test/", "https://webapps.ashgrove.test/x", "https://shib.ashgrove.test/idp", "https://api-d3m0.duosecurity.test/frame", identity, tenant + logout, tenant + "/ashgrove/login.flex", "http://login.ashgrove.test/" },
        { tenant + home, tenant + "/ashgrove/d/task/2997$728.htmld", "https://example.test/", "about:blank" });
    expectTest(&Endpoints::isSessionEndedURL, "isSessionEndedURL",
        { tenant + logout, "https://wd5.myworkday.test:443" + logout + "?x=1", identity, identity + "?redirect=home" },
        { "http://wd5.myworkday.test" + logout, "https://WD5.myworkday.test" + logout, identity + "?pending=trust", gatewayLogin });
    expectTest(&Endpoints::isSignedOutURL, "isSignedOutURL", { gatewayLogin }, {});
    expectTest(&Endpoints::isSignInOrSignedOutPage, "isSignInOrSignedOutPage", { "https://login.ashgrove.test/cas/login?service=x", "http://login.ashgrove.test/cas/login" }, { tenant + home });
    expectTest(&Endpoints::isHomeURL, "isHomeURL", { tenant + home, "http://wd5.myworkday.test" + home + "?x#y" }, { tenant + home + "/" });
    expectTest(&Endpoints::isRememberDevicePage, "isRememberDevicePage", { identity + "?pending=trust", gatewayLogin },
        { identity + "?pending=mfa", "http://wd5.identity.myworkday.test/wday/authgwy/ashgrove/upc/login?pending=trust" });

    auto endpoints = demoEndpoints();
    EXPECT_FALSE(endpoints.isSignInFlowURL(std::nullopt));
    EXPECT_FALSE(endpoints.isHomeURL(std::nullopt));
    EXPECT_TRUE(endpoints.isSignInOrSignedOutPage(std::nullopt));
}

TEST(LogFormatting, redactedURLKeepsOnlySchemeHostAndPort)
{
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        { "https://demo:secret@login.ashgrove.test/cas/login?service=x#frag", "https://login.ashgrove.test" },
        { "HTTPS://wd5.myworkday.test:8443/ashgrove/d/home.htmld", "https://wd5.myworkday.test:8443" },
        { "http://WD5.MyWorkday.test:443/", "http://WD5.MyWorkday.test:443" },
        { "http://[::1]:8080/x", "http://[::1]:8080" },
        { std::nullopt, "[redacted URL]" },
        { "file:///home/demo/secret.pdf", "[redacted URL]" },
        { "https:///path-only", "[redacted URL]" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(redactedURL(text ? URL::parse(*text) : std::nullopt), expected) << text.value_or("no URL");
}

// The configured hosts are written into the sign-in page's script as string literals.
TEST(PageScripts, aConfiguredHostCannotEndTheSignInScriptsStringEarly)
{
    EXPECT_NE(signInPageScript({ "a\"];alert(1);//" }).find("var hosts = [\"a\\\"];alert(1);//\"];"), std::string::npos);
}
