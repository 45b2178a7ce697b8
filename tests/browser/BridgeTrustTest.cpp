// The script bridge is for the program's own pages only: pages of any other origin (a
// second loopback server is another origin) get no `app`, and the UI process refuses a
// "CallCppFunc" from them even when a web process sends one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BrowserTestKit.h"
#include "browser/LocalFileUrl.h"
#include "app/TextConv.h"
#include "browser/renderer/OriginPolicy.h"
#include "platform/Messages.h"

namespace {

TEST(OriginPolicyTest, OriginsOfAddresses) {
  const struct {
    const char* url;
    const char* origin;
  } cases[] = {
      {"http://127.0.0.1:8501/index.html", "http://127.0.0.1:8501"},
      {"HTTP://WWW.School.COM:80/a?b#c", "http://www.school.com"},
      {"https://www.school.com:443/Tiku/index/index.html", "https://www.school.com"},
      {"https://www.school.com:8443", "https://www.school.com:8443"},
      {"http://[::1]:8501/", "http://[::1]:8501"},
      // The host is what follows the user part, not what precedes the "@".
      {"http://127.0.0.1:8501@evil.example/", "http://evil.example"},
      {"file:///home/u/.local/share/tavo/doc.pdf", "file://"},
      {"file://localhost/tmp/a.html", "file://"},
      {"file://share.example/doc.pdf", ""},
      {"about:blank", ""},
      {"about:srcdoc", ""},
      {"data:text/html,<script>1</script>", ""},
      {"blob:http://127.0.0.1:8501/0d7e", ""},
      {"javascript:alert(1)", ""},
      {"ftp://127.0.0.1:8501/", ""},
      {"127.0.0.1:8501/index.html", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OriginOf(c.url), c.origin) << c.url;
  EXPECT_EQ(OriginForLog("http://127.0.0.1:8501/index.html?token=secret"), "http://127.0.0.1:8501");
  EXPECT_EQ(OriginForLog("data:text/html,<script>secret</script>"), "data:");
  EXPECT_EQ(OriginForLog("no address at all"), "(no address)");
}

TEST(OriginPolicyTest, OnlyListedOriginsAndListedFilesAreTrusted) {
  const std::vector<std::string> trusted = {"http://127.0.0.1:8501", "https://www.school.com/",
                                            "file:///opt/tavo/htmllocal/index.html"};
  for (const char* url : {"http://127.0.0.1:8501/index.html", "https://WWW.SCHOOL.COM/Tiku/index/index.html",
                          "file:///opt/tavo/htmllocal/index.html", "file:///opt/tavo/htmllocal/index.html?v=1#t",
                          "file://localhost/opt/tavo/htmllocal/%69ndex.html"}) {
    EXPECT_TRUE(IsTrustedUrl(trusted, url)) << url;
  }
  for (const char* url : {"http://127.0.0.1:8502/index.html", "https://127.0.0.1:8501/",
                          "http://www.school.com/", "https://www.school.com.evil.example/",
                          "https://evil.example/?https://www.school.com", "about:blank", "",
                          // Files beside, below or above the program's page, and paths that
                          // only spell it.
                          "file:///opt/tavo/htmllocal/evil.html", "file:///opt/tavo/htmllocal/",
                          "file:///opt/tavo/htmllocal/index.html/x.html",
                          "file:///opt/tavo/htmllocal/index.html%2f..%2fevil.html",
                          "file://share.example/opt/tavo/htmllocal/index.html",
                          "file:///home/xm/下载/言语理解讲义（上）.html"}) {
    EXPECT_FALSE(IsTrustedUrl(trusted, url)) << url;
  }
  // The bare scheme names no file.
  EXPECT_FALSE(IsTrustedUrl({"file://"}, "file:///tmp/note.html"));
  EXPECT_FALSE(IsTrustedUrl({}, "http://127.0.0.1:8501/index.html"));
}

// What a page can see of the bridge, as JSON text.
constexpr char kAppType[] = "typeof window.app + '/' + (window.app ? typeof window.app.call : '')";

class BridgeTrustTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    if (IsSkipped()) return;
    m_foreign = std::make_unique<PageServer>(
        std::map<std::string, std::string>{
            {"/page.html", "<!doctype html><body>foreign</body>"},
            // Reports to its parent what it sees of the bridge, and tries it.
            {"/frame.html",
             "<!doctype html><body><script>"
             "var seen = typeof window.app;"
             "try { app.call('getVidAndPlayAuth', function () {}); } catch (e) {}"
             "parent.postMessage('frame:' + seen, '*');</script></body>"},
        },
        PageOrigin::Foreign);
    const std::string frameUrl = WideToUtf8(m_foreign->Url("/frame.html"));
    const std::string pageUrl = WideToUtf8(m_foreign->Url("/page.html"));
    m_site = std::make_unique<PageServer>(std::map<std::string, std::string>{
        {"/index.html", "<!doctype html><body><a id='away' href='" + pageUrl + "'>away</a></body>"},
        {"/framed.html",
         "<!doctype html><body><script>window.frameSaw = '';"
         "addEventListener('message', function (e) { frameSaw = e.data; });</script>"
         "<iframe src='" +
             frameUrl + "'></iframe></body>"},
    });
  }
  void TearDown() override {
    m_site.reset();
    m_foreign.reset();
  }

  std::unique_ptr<PageServer> m_foreign;
  std::unique_ptr<PageServer> m_site;
};

TEST_F(BridgeTrustTest, APageOfAnotherOriginGetsNoBridge) {
  TestBrowserWindow window;
  CallCppFuncCounter sent;
  ASSERT_TRUE(window.Start());
  ASSERT_TRUE(window.Load(m_foreign->Url("/page.html")));
  EXPECT_EQ(Evaluate(window.View(), kAppType), "\"undefined/\"");

  // Even a web process that sends the message anyway reaches no window.
  EXPECT_TRUE(ForgeCallCppFunc(window.View(), "getVidAndPlayAuth", "{}"));
  Spin(300);
  EXPECT_TRUE(window.m_calls.empty());
  // The log names the origin only: a page's address may carry secrets in its query.
  const std::string origin = "http://127.0.0.1:" + std::to_string(m_foreign->Port());
  EXPECT_NE(ReadDayLog("browserlog")
                .find("]:CallCppFunc getVidAndPlayAuth refused: untrusted page " + origin + "\r\n"),
            std::string::npos);
  EXPECT_NE(ReadDayLog("renderlog").find("]:app.call not installed for " + origin + "\r\n"),
            std::string::npos);

  // The school's page in the same window still reaches its host.
  ASSERT_TRUE(window.Load(m_site->Url("/index.html")));
  EXPECT_EQ(Evaluate(window.View(), kAppType), "\"object/function\"");
  EXPECT_TRUE(ForgeCallCppFunc(window.View(), "mouseEnter", "{}"));
  ASSERT_TRUE(window.WaitForCalls(1));
  EXPECT_EQ(window.m_calls[0].message, WM_USER + 501u);
}

TEST_F(BridgeTrustTest, AForeignFrameInsideTheSchoolsPageGetsNoBridge) {
  TestBrowserWindow window;
  CallCppFuncCounter sent;
  ASSERT_TRUE(window.Start());
  ASSERT_TRUE(window.Load(m_site->Url("/framed.html")));
  ASSERT_TRUE(WaitFor([&] { return Evaluate(window.View(), "frameSaw") != "\"\""; }));

  EXPECT_EQ(Evaluate(window.View(), "frameSaw"), "\"frame:undefined\"");
  EXPECT_EQ(sent.Count("getVidAndPlayAuth"), 0);
  // The page around the frame keeps its bridge.
  Evaluate(window.View(), "app.call('playVideoStart', function () {});");
  ASSERT_TRUE(window.WaitForCalls(1));
  EXPECT_EQ(window.m_calls[0].message, WM_USER + 507u);
  EXPECT_EQ(sent.Count("getVidAndPlayAuth"), 0);
}

TEST_F(BridgeTrustTest, ALinkFollowedAwayFromTheSchoolsPageLeavesTheBridgeBehind) {
  TestBrowserWindow window;
  ASSERT_TRUE(window.Start());
  ASSERT_TRUE(window.Load(m_site->Url("/index.html")));
  Evaluate(window.View(),
           "window.answers = []; app.call('getVidAndPlayAuth', function (c, t) { answers.push(t); });");
  ASSERT_TRUE(window.WaitForCalls(1));
  const JsResponder responder = window.m_calls[0].responder;

  const int loads = window.m_loadEndCount;
  Evaluate(window.View(), "document.getElementById('away').click();");
  ASSERT_TRUE(WaitFor([&] { return window.m_loadEndCount > loads; }));
  ASSERT_EQ(std::string(webkit_web_view_get_uri(window.View())), WideToUtf8(m_foreign->Url("/page.html")));
  EXPECT_EQ(Evaluate(window.View(), kAppType), "\"undefined/\"");

  // The host's late answer (a play authorisation, say) does not follow to the new page,
  // and what the new page's process sends is refused.
  responder(200, L"{\"playAuth\":\"secret\"}");
  EXPECT_TRUE(ForgeCallCppFunc(window.View(), "getVidAndPlayAuth", "{}"));
  ASSERT_TRUE(WaitFor([] {
    return ReadDayLog("browserlog").find("]:JsCallBack getVidAndPlayAuth dropped: untrusted page") !=
           std::string::npos;
  }));
  Spin(300);
  EXPECT_EQ(window.m_calls.size(), 1u);
}

TEST_F(BridgeTrustTest, ADownloadedPageGetsNoBridge) {
  // A lecture the school named "evil.html", saved among the student's downloads.
  const std::filesystem::path folder = Root() / "下载";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "言语理解讲义（上）.html";
  std::ofstream(file) << "<!doctype html><body><script>"
                         "try { app.call('getVidAndPlayAuth', function () {}); } catch (e) {}"
                         "</script>lecture</body>";
  TestBrowserWindow window;
  CallCppFuncCounter sent;
  ASSERT_TRUE(window.Start());
  ASSERT_TRUE(window.Load(LocalFileUrl(file.string())));
  EXPECT_EQ(Evaluate(window.View(), kAppType), "\"undefined/\"");
  EXPECT_EQ(sent.Count("getVidAndPlayAuth"), 0);

  // Even a web process that sends the message anyway reaches no window.
  EXPECT_TRUE(ForgeCallCppFunc(window.View(), "setPlayCurrentTime", "{\"time\":1}"));
  ASSERT_TRUE(WaitFor([] {
    return ReadDayLog("browserlog").find("]:CallCppFunc setPlayCurrentTime refused: untrusted page file://\r\n") !=
           std::string::npos;
  }));
  EXPECT_TRUE(window.m_calls.empty());
  EXPECT_NE(ReadDayLog("renderlog").find("]:app.call not installed for file://\r\n"), std::string::npos);
}

}  // namespace
