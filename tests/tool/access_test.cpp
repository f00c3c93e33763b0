// Who may use the live bench: each kind of request a browser, a script or a
// stranger's page sends, and what the bench answers it; and what serve
// starts with for each address it is given.
#include "tools/gaugehost/live/access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tools/gaugehost/common/cli.h"

namespace {

using gaugehost::Access;
using gaugehost::AccessAnswer;
using gaugehost::RequestFacts;

// Ends in f on purpose: the row with a token one character off puts 0 in the last place, which
// would be the right token if this one ended in 0.
const std::string token = "0123456789abcdef0123456789abcdef";
// Differs from `token` but has the same length and alphabet, so a row that gets only watching
// rights gets them for the value and not for its form.
const std::string view = "fedcba9876543210fedcba9876543210";

// A bench without tokens, as serve_access makes for a loopback address when no token file is
// given. The names carry no port, which is held apart, and the IPv6 one has the brackets a Host
// header puts around it.
Access loopback() {
  Access a;
  a.address = "127.0.0.1";
  a.port = 8765;
  a.names = {"127.0.0.1", "localhost", "[::1]"};
  return a;
}

Access network() {
  Access a;
  a.address = "192.168.1.5";
  a.port = 8765;
  a.names = {"192.168.1.5", "bench.lan"};
  a.token = token;
  a.view_token = view;
  return a;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request and the answer it must get. `what` names the row in a failure, and `on_network`
// picks which of the two benches is asked. The query holds decoded values: "ki 204" goes in with
// its space and comes back in the Location as ki%20204.
struct Case {
  const char* what;
  bool on_network;
  std::string method, path;
  std::map<std::string, std::string> query;
  Headers headers;
  int status;          // 0: allowed
  std::string reason;  // a part of the refusal's line
  // Left out by most rows: the answer must then carry no headers, except that a 401 is held to the
  // WWW-Authenticate header the loop fills in.
  Headers answer_headers = {};
};

// An origin is scheme, host and port together, so the same address on port 9000, or localhost on
// the same port, counts as another origin in the rows below.
const std::string own = "http://127.0.0.1:8765";
const std::string own_net = "http://192.168.1.5:8765";
const std::pair<std::string, std::string> host = {"Host", "127.0.0.1:8765"};
const std::pair<std::string, std::string> host_net = {"Host", "192.168.1.5:8765"};
// The cookie's name holds the bench's port, because browsers don't separate cookies by port: two
// benches on one address would otherwise overwrite each other's. The row with gaugehost-9999 shows
// that another port's cookie is not taken as a token, even with the right value.
const std::string cookie = "gaugehost-8765=";

// Runs each row through check_access alone, with no server or socket, and compares the whole
// answer: whether it is allowed, its status, its reason and its headers.
TEST(Access, EachKindOfRequestGetsItsAnswer) {
  // Several rows differ from a neighbour in one thing only, so that a change of rule shows which
  // part of the request decides. The cookie, for instance, is enough for a GET, refused for a bare
  // POST, and enough again once the POST also carries the bench's own Origin.
  const Case cases[] = {
      // The Host names the bench: a stranger's name resolving to it (DNS
      // rebinding) reads nothing.
      {"its loopback address", false, "GET", "/api/panel", {}, {host}, 0, ""},
      {"localhost, any case", false, "GET", "/api/recording", {}, {{"Host", "LocalHost:8765"}}, 0, ""},
      {"IPv6 loopback", false, "GET", "/", {}, {{"Host", "[::1]:8765"}}, 0, ""},
      {"127.1 is 127.0.0.1", false, "GET", "/", {}, {{"Host", "127.1:8765"}}, 0, ""},
      {"a stranger's name", false, "GET", "/api/recording", {}, {{"Host", "evil.example:8765"}}, 403,
       "unknown Host 'evil.example:8765': the bench answers to 127.0.0.1:8765, localhost:8765 and [::1]:8765"},
      {"a name that ends like one", false, "GET", "/", {}, {{"Host", "localhost.evil.example:8765"}}, 403, "unknown Host"},
      {"another port", false, "GET", "/", {}, {{"Host", "127.0.0.1:9999"}}, 403, "unknown Host"},
      {"no port on a bench not on 80", false, "GET", "/", {}, {{"Host", "127.0.0.1"}}, 403, "unknown Host"},
      {"Host twice", false, "GET", "/", {}, {host, {"Host", "evil.example:8765"}}, 403, "unknown Host"},
      {"no Host", false, "GET", "/api/panel", {}, {}, 403, "no Host header"},
      {"the loopback names on a network bench", true, "GET", "/api/panel", {}, {host, {"X-Gaugehost-Token", token}},
       403, "unknown Host"},
      // A change comes from the bench's own origin or with a credential.
      {"a bare POST", false, "POST", "/api/set", {{"id", "45"}}, {host}, 403,
       "a change needs the header X-Gaugehost: 1 (as scripts send it)"},
      {"a script's POST", false, "POST", "/api/set", {}, {host, {"X-Gaugehost", "1"}}, 0, ""},
      {"the bench's page", false, "POST", "/api/press", {}, {host, {"Origin", own}, {"Sec-Fetch-Site", "same-origin"}},
       0, ""},
      {"another port's page (no-cors, a form, a beacon)", false, "POST", "/api/set", {},
       {host, {"Origin", "http://127.0.0.1:9000"}, {"Sec-Fetch-Site", "same-site"}}, 403,
       "a request from another origin (http://127.0.0.1:9000)"},
      {"localhost's page to 127.0.0.1", false, "POST", "/api/set", {}, {host, {"Origin", "http://localhost:8765"}}, 403,
       "another origin"},
      {"an opaque origin", false, "POST", "/api/reload", {}, {host, {"Origin", "null"}}, 403, "another origin (null)"},
      {"its Origin, but from another site", false, "POST", "/api/set", {}, {host, {"Origin", own}, {"Sec-Fetch-Site", "cross-site"}},
       403, "another site (Sec-Fetch-Site: cross-site)"},
      {"the header, from another origin", false, "POST", "/api/set", {},
       {host, {"Origin", "http://evil.example"}, {"X-Gaugehost", "1"}}, 403, "another origin"},
      {"a preflight from another origin", false, "OPTIONS", "/api/set", {},
       {host, {"Origin", "http://127.0.0.1:9000"}, {"Access-Control-Request-Headers", "x-gaugehost"}}, 403,
       "another origin"},
      {"any method but GET and HEAD is a change", false, "PUT", "/api/set", {}, {host}, 403, "a change needs"},
      // Reads: the pages load from anywhere (a link), the interface only
      // from the bench's own origin.
      {"a read from another origin", false, "GET", "/api/recording", {}, {host, {"Origin", "http://127.0.0.1:9000"}},
       403, "another origin"},
      {"the stream in another site's page", false, "GET", "/api/stream", {{"scale", "1"}},
       {host, {"Sec-Fetch-Site", "cross-site"}}, 403, "another site"},
      {"a link from another site", false, "GET", "/", {}, {host, {"Sec-Fetch-Site", "cross-site"}}, 0, ""},
      {"the address typed", false, "HEAD", "/api/panel", {}, {host, {"Sec-Fetch-Site", "none"}}, 0, ""},
      // On a network every request needs the token.
      {"no token", true, "GET", "/api/panel", {}, {host_net}, 401, "this bench needs its token"},
      {"a page without it", true, "GET", "/", {}, {host_net}, 401, "needs its token"},
      {"a name given with --host", true, "GET", "/api/panel", {}, {{"Host", "Bench.Lan:8765"}, {"Authorization", "Bearer " + token}}, 0, ""},
      {"Authorization: Bearer", true, "POST", "/api/set", {}, {host_net, {"Authorization", "Bearer " + token}}, 0, ""},
      {"bearer in lower case", true, "GET", "/api/panel", {}, {host_net, {"Authorization", "bearer " + token}}, 0, ""},
      {"X-Gaugehost-Token", true, "POST", "/api/record", {}, {host_net, {"X-Gaugehost-Token", token}}, 0, ""},
      {"the token in the address", true, "POST", "/api/stop", {{"token", token}}, {host_net}, 0, ""},
      {"a token one character off", true, "GET", "/api/panel", {},
       {host_net, {"Authorization", "Bearer " + token.substr(0, 31) + "0"}}, 401, "wrong token"},
      {"the token and more", true, "GET", "/api/panel", {}, {host_net, {"X-Gaugehost-Token", token + "0"}}, 401,
       "wrong token"},
      {"a wrong token in a link", true, "GET", "/", {{"token", "x"}}, {host_net}, 401, "wrong token"},
      {"the cookie", true, "GET", "/api/panel", {}, {host_net, {"Cookie", "theme=dark; " + cookie + token}}, 0, ""},
      {"the cookie, twice sent", true, "GET", "/api/panel", {}, {host_net, {"Cookie", "a=b"}, {"Cookie", cookie + token}},
       0, ""},
      {"another bench's cookie", true, "GET", "/api/panel", {}, {host_net, {"Cookie", "gaugehost-9999=" + token}}, 401,
       "needs its token"},
      {"the cookie is no credential for a change", true, "POST", "/api/set", {}, {host_net, {"Cookie", cookie + token}},
       403, "a change needs"},
      {"the cookie and its own page", true, "POST", "/api/set", {},
       {host_net, {"Cookie", cookie + token}, {"Origin", own_net}, {"Sec-Fetch-Site", "same-origin"}}, 0, ""},
      {"a page opened by its link", true, "GET", "/", {{"token", token}}, {host_net}, 303,
       "the token is kept in a cookie",
       {{"Set-Cookie", cookie + token + "; HttpOnly; SameSite=Strict; Path=/"}, {"Location", "/"}}},
      {"the link keeps the rest of the address", true, "GET", "/display", {{"token", token}, {"gauge", "ki 204"}},
       {host_net}, 303, "", {{"Set-Cookie", cookie + token + "; HttpOnly; SameSite=Strict; Path=/"},
                             {"Location", "/display?gauge=ki%20204"}}},
      {"a script's read with the token in the address", true, "GET", "/api/panel", {{"token", token}}, {host_net}, 0, ""},
      // The link that only watches: the display view, its panel and stream.
      {"watching: the display view", true, "GET", "/display", {}, {host_net, {"Cookie", cookie + view}}, 0, ""},
      {"watching: its script", true, "GET", "/stream.js", {}, {host_net, {"Cookie", cookie + view}}, 0, ""},
      {"watching: the panel", true, "GET", "/api/panel", {}, {host_net, {"Cookie", cookie + view}}, 0, ""},
      {"watching: the stream", true, "GET", "/api/stream", {}, {host_net, {"Authorization", "Bearer " + view}}, 0, ""},
      {"watching: the link", true, "GET", "/display", {{"token", view}}, {host_net}, 303, "",
       {{"Set-Cookie", cookie + view + "; HttpOnly; SameSite=Strict; Path=/"}, {"Location", "/display"}}},
      {"watching: not the bench page", true, "GET", "/", {}, {host_net, {"Cookie", cookie + view}}, 403,
       "this link only watches"},
      {"watching: not the recording", true, "GET", "/api/recording", {}, {host_net, {"Cookie", cookie + view}}, 403,
       "only watches"},
      {"watching: no clicks", true, "POST", "/api/press", {},
       {host_net, {"Cookie", cookie + view}, {"Origin", own_net}, {"Sec-Fetch-Site", "same-origin"}}, 403, "only watches"},
      {"watching: no sets, whatever it sends", true, "POST", "/api/set", {}, {host_net, {"Authorization", "Bearer " + view}},
       403, "only watches"},
  };
  // Both are const and shared by the rows, so no row can alter the bench that a later one asks.
  const Access on_loopback = loopback(), on_network = network();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RequestFacts request{c.method, c.path, c.query, {}, "192.168.1.7"};
    // Headers are added one at a time in the row's order, so a row can send the same name twice,
    // as those for Host and Cookie do.
    for (const auto& [name, value] : c.headers) gaugehost::add_header(request, name, value);
    // Needs no namespace: the compiler finds the function through the type of its arguments.
    const AccessAnswer answer = check_access(c.on_network ? on_network : on_loopback, request);
    // A redirect counts as not allowed: the link with a token gets a 303 in place of the page, and
    // the request for the page follows with the cookie.
    EXPECT_EQ(answer.allowed, c.status == 0) << answer.reason;
    EXPECT_EQ(answer.status, c.status);
    // Looks for the row's text anywhere in the reason, so a row may give only the part that tells
    // its refusal from the others.
    EXPECT_NE(answer.reason.find(c.reason), std::string::npos) << answer.reason;
    // A reason can quote what the request sent, such as its Host or Origin, and must still fit on
    // one line.
    EXPECT_EQ(answer.reason.find('\n'), std::string::npos);
    // A refusal for want of the token says how to send one.
    const Headers expected = c.status == 401 && c.answer_headers.empty()
                                 ? Headers{{"WWW-Authenticate", "Bearer realm=\"gaugehost\""}}
                                 : c.answer_headers;
    // Compares the whole list in order: an extra header fails the row, and so does Location ahead
    // of Set-Cookie.
    EXPECT_EQ(answer.headers, expected);
  }
}

// True for exactly 32 lower-case hexadecimal digits, the form of a token the bench makes itself; a
// token read from a file may look different.
bool hex_token(const std::string& t) {
  return t.size() == 32 && t.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Checks what serve_access makes of an address, extra names and no token file, and the lines
// serve_banner prints for it. The port is set by hand in between, because serve_access isn't given
// one and the banner's links contain it.
TEST(Access, ServeStartsWithTheAddressesNamesAndTokenItIsGiven) {
  // 127.0.0.1 and ::1 however spelt are loopback: no token, one line.
  for (const char* address : {"127.0.0.1", "127.1", "::1", "::ffff:127.0.0.1", "localhost"}) {
    SCOPED_TRACE(address);
    Access a = gaugehost::serve_access(address, {}, nullptr);
    EXPECT_EQ(a.token, "");
    EXPECT_EQ(a.view_token, "");
    // Whichever spelling serve was given, a browser on the same machine may use another one, so
    // the three names must be there each time.
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"})
      EXPECT_NE(std::find(a.names.begin(), a.names.end(), name), a.names.end()) << name;
    a.port = 8765;
    const std::string banner = gaugehost::serve_banner(a);
    // These words begin the notice a network bench prints, as the full banner further down shows;
    // a loopback bench must not print it.
    EXPECT_EQ(banner.find("open to"), std::string::npos) << banner;
    EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 1) << banner;
  }
  Access plain = gaugehost::serve_access("127.0.0.1", {}, nullptr);
  plain.port = 8765;
  EXPECT_EQ(gaugehost::serve_banner(plain), "gaugehost: the live bench is at http://127.0.0.1:8765/ (Ctrl-C stops it)\n");

  // Any other address needs a token, printed in the link with one that
  // only watches, and says what is open.
  Access a = gaugehost::serve_access("127.0.0.2", {"Bench.Lan"}, nullptr);
  EXPECT_TRUE(hex_token(a.token)) << a.token;
  EXPECT_TRUE(hex_token(a.view_token)) << a.view_token;
  // If the two were equal, the link meant for watching would also drive the panel.
  EXPECT_NE(a.token, a.view_token);
  // Without a token file each call draws a new token, so a link from an earlier start stops
  // working.
  EXPECT_NE(a.token, gaugehost::serve_access("127.0.0.2", {}, nullptr).token);
  // The address comes first, then the given names in lower case: Bench.Lan is kept as bench.lan.
  EXPECT_EQ(a.names, (std::vector<std::string>{"127.0.0.2", "bench.lan"}));
  a.port = 4000;
  // The whole text is compared, with the tokens taken from `a`, so each link must carry its own:
  // the first the driving token, the second the watching one.
  EXPECT_EQ(gaugehost::serve_banner(a),
            "gaugehost: the live bench is at http://127.0.0.2:4000/?token=" + a.token + " (Ctrl-C stops it)\n"
            "gaugehost: its display view, to watch only: http://127.0.0.2:4000/display?token=" + a.view_token + "\n"
            "gaugehost: open to whoever reaches 127.0.0.2 with a link: the first drives the panel, the second only "
            "watches; without one, nothing\n");
  const Access every = gaugehost::serve_access("0.0.0.0", {}, nullptr);
  EXPECT_TRUE(every.wildcard);
  EXPECT_TRUE(hex_token(every.token));
  EXPECT_NE(std::find(every.names.begin(), every.names.end(), "127.0.0.1"), every.names.end());

  EXPECT_THROW(gaugehost::serve_access("", {}, nullptr), gaugehost::UsageError);
  // A name goes in bare: the port is kept in Access, and a name holding a port, a path or a space
  // is refused at the start as a usage error.
  for (const char* bad : {"", "bench.lan:80", "bench.lan/x", "a b"})
    EXPECT_THROW(gaugehost::serve_access("127.0.0.1", {bad}, nullptr), gaugehost::UsageError) << bad;
}

// Follows one token file through its life in order: made, read again, refused for its mode, then
// replaced with texts written by hand. Each part relies on the file the one before it left.
TEST(Access, ATokenFileIsMadeOnceKeptAndRefusedWhenOthersMayReadIt) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("access_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "token").string();
  // A file left by an earlier process with the same id would be read, and the test would no longer
  // see one being made.
  std::filesystem::remove(file);

  // Made when missing, mode 600; the same tokens at the next start.
  const Access made = gaugehost::serve_access("192.0.2.1", {}, &file);
  struct stat st;
  // Stops the test on failure, since `st` would hold nothing to check.
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the bits for the file's type: a regular file's 0100600 becomes 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(file + ".partial")) << "written whole, then linked";
  EXPECT_TRUE(hex_token(made.token));
  const Access again = gaugehost::serve_access("192.0.2.1", {}, &file);
  EXPECT_EQ(again.token, made.token);
  EXPECT_EQ(again.view_token, made.view_token);
  // Given, it is needed on loopback too.
  EXPECT_EQ(gaugehost::serve_access("127.0.0.1", {}, &file).token, made.token);

  // Adds read permission for the group and changes nothing else, so the refusal can only come from
  // the mode.
  chmod(file.c_str(), 0640);
  // A plain EXPECT_THROW would not show the message, which must give the mode in octal and the
  // exact command that puts it right.
  try {
    gaugehost::serve_access("192.0.2.1", {}, &file);
    ADD_FAILURE() << "a token file others may read was taken";
  } catch (const gaugehost::ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("(mode 640): chmod 600 " + file), std::string::npos) << e.what();
  }

  // Removing the file first drops the 0640 set above, and a new one gets its mode from the umask,
  // often 0644. The chmod comes last for that reason: without it the texts below could be refused
  // for the mode, and the check of their content would prove nothing.
  const auto write = [&](const std::string& text) {
    std::filesystem::remove(file);
    std::ofstream(file) << text;
    chmod(file.c_str(), 0600);
  };
  write("kiosk-token-of-the-hangar-screen-2024\n");  // one line: a new watching token at each start
  const Access one = gaugehost::serve_access("192.0.2.1", {}, &file);
  // The newline is not part of the token, and a token of one's own need not be hexadecimal.
  EXPECT_EQ(one.token, "kiosk-token-of-the-hangar-screen-2024");
  EXPECT_TRUE(hex_token(one.view_token));
  // Each has the right mode, so its content alone must be refused: a token too short, one with
  // spaces, and one token given for both driving and watching, which would let the watching link
  // drive.
  for (const char* bad : {"short\n", "", "a token with spaces in it, long enough\n",
                          "kiosk-token-of-the-hangar-screen-2024\nkiosk-token-of-the-hangar-screen-2024\n"}) {
    write(bad);
    EXPECT_THROW(gaugehost::serve_access("192.0.2.1", {}, &file), gaugehost::ToolError) << bad;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
