/*
 * Decides which HTTP requests the live bench answers, and makes the names, tokens and links it
 * answers to. serve_access turns the listen address, the --host names and an optional token file
 * into an Access, from which serve_banner words the links to print. add_header gathers a request's
 * headers under lower-case keys, and check_access judges the request in a fixed order: the Host,
 * then the token, then where the request comes from. Host names on both sides pass through
 * canonical_host, so plain string comparison is enough. Nothing is kept here between requests:
 * what lasts is in the Access and in the browser's cookie.
 */
#include "tools/gaugehost/live/access.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/gaugehost/common/cli.h"

namespace gaugehost {
namespace access_rule {

std::string lower(std::string text) {
  // The cast matters: std::tolower is undefined for a negative char, which a byte above 0x7F can
  // be.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The name must be given in lower case, since add_header stores the keys so. The pointer leads
// into the request's own map and lasts no longer than that; null means the header was not sent.
const std::string* header(const RequestFacts& request, const char* name) {
  const auto at = request.headers.find(name);
  return at == request.headers.end() ? nullptr : &at->second;
}

// The same secret, in a time that does not depend on where they differ.
bool same_secret(const std::string& given, const std::string& secret) {
  // An empty secret matches nothing, so that an unset view token cannot be met by a request that
  // sends no token.
  if (secret.empty() || given.size() != secret.size()) return false;
  unsigned char difference = 0;
  // Differences are gathered over the whole length instead of returning at the first one, which is
  // what keeps the time independent of the position.
  for (size_t i = 0; i < secret.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return difference == 0;
}

// A Host header split into its name and port ("" if none); false if it is
// not one.
bool split_host(const std::string& host, std::string& name, std::string& port) {
  size_t end;
  // An IPv6 address is full of colons, so its port can only be looked for after the closing
  // bracket: "[::1]:8080" gives the name "[::1]", brackets kept, and the port "8080".
  if (!host.empty() && host[0] == '[') {
    end = host.find(']');
    if (end == std::string::npos) return false;
    ++end;
  } else {
    end = host.find(':');
    if (end == std::string::npos) end = host.size();
  }
  name = host.substr(0, end);
  if (end == host.size()) {
    port.clear();
  } else {
    if (host[end] != ':') return false;
    port = host.substr(end + 1);
    // At most five digits get through, which is what lets check_access call std::stoi without a
    // conversion error. "bench:" and "a:b:c" both fail here.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  }
  return !name.empty();
}

// The display view and what it loads: all that a link that only watches
// opens.
bool watch_only_path(const std::string& path) {
  // Paths are compared whole, so "/" is not open to a watching link. A new file or call that the
  // display view needs must be added here, or that link gets a 403 for it.
  static const char* const paths[] = {"/display",    "/display.html", "/display.css", "/display.js",
                                      "/controls.js", "/stream.js",   "/api/panel",   "/api/stream"};
  return std::any_of(std::begin(paths), std::end(paths), [&](const char* p) { return path == p; });
}

// Escapes each byte that is not unreserved in an address: a space (0x20) becomes "%20", and a "&"
// inside a value becomes "%26", so it cannot split the query that check_access rebuilds.
std::string percent_encoded(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Builds each answer that stops a request, the 303 redirect included; the default AccessAnswer is
// what check_access returns to let one through.
AccessAnswer refused(int status, std::string reason) {
  AccessAnswer a;
  a.allowed = false;
  a.status = status;
  a.reason = std::move(reason);
  return a;
}

// Names at most four hosts, to keep the message short. Two read "a and b"; six read "a, b, c, d
// and 2 more". The port is left out when it is 80, as in a browser's Host.
std::string names_listed(const Access& access) {
  std::string text;
  const size_t shown = std::min<size_t>(access.names.size(), 4);
  for (size_t i = 0; i < shown; ++i)
    text += (i == 0 ? "" : i + 1 == shown && shown == access.names.size() ? " and " : ", ") + access.names[i] +
            (access.port == 80 ? "" : ":" + std::to_string(access.port));
  if (shown < access.names.size()) text += " and " + std::to_string(access.names.size() - shown) + " more";
  return text;
}

}  // namespace access_rule

using namespace access_rule;

void add_header(RequestFacts& request, const std::string& name, const std::string& value) {
  const std::string key = lower(name);
  auto [at, added] = request.headers.emplace(key, value);
  // A repeated header is joined to the first. Cookies take "; " because check_access splits them
  // at semicolons; two Host headers become one text such as "a, b", which matches no known name.
  if (!added) at->second += (key == "cookie" ? "; " : ", ") + value;
}

std::string canonical_host(const std::string& given) {
  std::string name = lower(given);
  const bool bracketed = name.size() >= 2 && name.front() == '[' && name.back() == ']';
  const std::string inner = bracketed ? name.substr(1, name.size() - 2) : name;
  char text[INET6_ADDRSTRLEN];
  in6_addr v6;
  if (inner.find(':') != std::string::npos && inet_pton(AF_INET6, inner.c_str(), &v6) == 1 &&
      inet_ntop(AF_INET6, &v6, text, sizeof text))
    return "[" + std::string(text) + "]";
  // Dotted, shortened (127.1) or hexadecimal forms of an IPv4 address, as a
  // browser writes them in the Host it sends.
  in_addr v4;
  // The character test comes first because inet_aton can accept an address followed by a space and
  // more text. A name such as "cafe" passes that test, but inet_aton refuses it and it stays a
  // name.
  if (!bracketed && !name.empty() && name.find_first_not_of("0123456789abcdefx.") == std::string::npos &&
      inet_aton(name.c_str(), &v4) && inet_ntop(AF_INET, &v4, text, sizeof text))
    return text;
  return name;
}

AccessAnswer check_access(const Access& access, const RequestFacts& request) {
  // The Host names the bench: a name of a stranger's that resolves to the
  // bench (DNS rebinding) reads nothing.
  const std::string* host = header(request, "host");
  std::string name, port;
  if (!host) return refused(403, "no Host header: the bench answers to " + names_listed(access));
  // split_host must run first, as it fills name and port for the tests after it. A Host without a
  // port means port 80, so it only fits a bench on 80.
  const bool known = split_host(*host, name, port) &&
                     std::find(access.names.begin(), access.names.end(), canonical_host(name)) != access.names.end() &&
                     (port.empty() ? access.port == 80 : std::stoi(port) == access.port);
  if (!known)
    return refused(403, "unknown Host '" + *host + "': the bench answers to " + names_listed(access) +
                            " (serve --host NAME adds a name)");

  const bool reads = request.method == "GET" || request.method == "HEAD";
  // A token sent on purpose (a header, the address) is a credential no
  // page elsewhere has; the cookie goes with every request its browser
  // makes, a stranger's page's among them.
  bool sent_token = false;
  // Without a token in the Access this whole block is skipped, and only the Host and origin checks
  // apply.
  if (!access.token.empty()) {
    std::string given;
    const std::string* authorization = header(request, "authorization");
    const std::string* token_in_header = header(request, "x-gaugehost-token");
    const auto in_query = request.query.find("token");
    if (authorization && lower(authorization->substr(0, 7)) == "bearer ")
      given = trimmed(authorization->substr(7));
    else if (token_in_header)
      given = trimmed(*token_in_header);
    else if (in_query != request.query.end())
      given = in_query->second;
    // The cookie is looked at only when nothing was sent on purpose, so a wrong token in a link or
    // header is refused even if the browser holds a good cookie.
    sent_token = !given.empty();
    if (!sent_token) {
      if (const std::string* cookies = header(request, "cookie")) {
        std::istringstream list(*cookies);
        for (std::string cookie; std::getline(list, cookie, ';');) {
          const size_t equals = cookie.find('=');
          if (equals != std::string::npos && trimmed(cookie.substr(0, equals)) == access.cookie_name())
            given = trimmed(cookie.substr(equals + 1));
        }
      }
    }
    const bool full = same_secret(given, access.token);
    // The full token is tried first, and a match with the view token grants reading the watch-only
    // paths and no more.
    const bool watch = !full && same_secret(given, access.view_token);
    if (!full && !watch) {
      // A cookie that no longer matches gets the same message as no token at all, since the user
      // did not type it; "wrong token" is kept for one that was sent.
      AccessAnswer a = refused(401, given.empty() || !sent_token
                                        ? "this bench needs its token: open the link serve printed, or send "
                                          "Authorization: Bearer TOKEN"
                                        : "wrong token: open the link serve printed, or send Authorization: Bearer TOKEN");
      a.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"gaugehost\"");
      return a;
    }
    if (watch && !(reads && watch_only_path(request.path)))
      return refused(403, "this link only watches: the display view, /api/panel and /api/stream");
    // A page opened by its link keeps the token in a cookie, and the
    // address bar loses it.
    if (in_query != request.query.end() && reads && !request.path.starts_with("/api/")) {
      std::string rest;
      for (const auto& [key, value] : request.query)
        if (key != "token") rest += (rest.empty() ? "?" : "&") + percent_encoded(key) + "=" + percent_encoded(value);
      AccessAnswer a = refused(303, "the token is kept in a cookie: on to " + request.path + rest);
      // The cookie holds whichever token was given, so a watching link goes on only watching.
      // SameSite=Strict takes another port of the same host for the same site, so the origin
      // checks below are still needed.
      a.headers.emplace_back("Set-Cookie", access.cookie_name() + "=" + given + "; HttpOnly; SameSite=Strict; Path=/");
      a.headers.emplace_back("Location", request.path + rest);
      return a;
    }
  }

  // Another origin's page may load the bench's pages (a link to it), but
  // neither read its interface nor change anything. Browsers say where a
  // request comes from in Origin (on every change) and Sec-Fetch-Site.
  const std::string* origin = header(request, "origin");
  const std::string* site = header(request, "sec-fetch-site");
  const std::string own = "http://" + lower(*host);
  const bool foreign_origin = origin && lower(*origin) != own;
  const bool foreign_site = site && *site != "same-origin" && *site != "none";
  // Pages are let through before the foreign checks, so a link on another site can open them; from
  // here on there are only /api/ reads and changes.
  if (reads && !request.path.starts_with("/api/")) return {};
  if (foreign_origin)
    return refused(403, "a request from another origin (" + *origin + "): the bench takes them from its own pages only");
  if (foreign_site)
    return refused(403, "a request from another site (Sec-Fetch-Site: " + *site +
                            "): the bench takes them from its own pages only");
  if (reads) return {};
  // A foreign Origin has been refused above, so one still present is the bench's own. A token that
  // came only in the cookie does not count here, because the browser adds it unasked.
  if (origin || sent_token || header(request, "x-gaugehost")) return {};
  return refused(403, std::string("a change needs the header ") + script_header +
                          ": 1 (as scripts send it) or the bench's own Origin (as its pages send it)");
}

namespace access_rule {

std::string random_token() {
  unsigned char bytes[16];  // 128 bits
  size_t have = 0;
  // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on until all 16 are there. They make 32 hex digits, just the length usable_token asks
  // for.
  while (have < sizeof bytes) {
    const ssize_t got = getrandom(bytes + have, sizeof bytes - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ToolError(std::string("cannot make a token: ") + std::strerror(errno));
    have += size_t(got);
  }
  static const char hex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

// At least 128 bits' worth of characters that stand in an address as they are.
bool usable_token(const std::string& token) {
  // These are the characters percent_encoded leaves alone, so a token can go into a link or a
  // cookie without escaping.
  return token.size() >= 32 && std::all_of(token.begin(), token.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
         });
}

// The token file: its first line the token, its second (if any) the token
// of the link that only watches. A missing file is made (mode 600) with
// two new tokens, so that a kiosk that restarts keeps its links. One that
// others may read or write is refused, as ssh refuses such a key.
// The new file is written whole as PATH.partial (mode 600 from the start)
// and linked to PATH only once complete, never over a file there.
void make_token_file(const std::string& path, Access& access) {
  access.token = random_token();
  access.view_token = random_token();
  const std::string text = access.token + "\n" + access.view_token + "\n";
  const std::string partial = path + ".partial";
  // Clears what an interrupted run may have left; otherwise O_EXCL below would make each later
  // start fail.
  unlink(partial.c_str());
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw ToolError("cannot write " + path + ": " + std::strerror(errno));
  const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
  // Kept before close, which may overwrite errno.
  const int error = errno;
  close(fd);
  // link fails if PATH has come to exist meanwhile, where rename would replace it.
  if (!written || link(partial.c_str(), path.c_str()) != 0) {
    const int why = written ? errno : error;
    unlink(partial.c_str());
    throw ToolError("cannot write " + path + ": " + std::strerror(why));
  }
  // Only the second name goes; the content stays under PATH.
  unlink(partial.c_str());
}

void read_token_file(const std::string& path, Access& access) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) throw ToolError(path + ": " + std::strerror(errno));
    make_token_file(path, access);
    return;
  }
  if (!S_ISREG(st.st_mode)) throw ToolError(path + ": the token file is not a file");
  // Any permission bit for group or others is enough to refuse: 640 and 604 fail, 600 and 400
  // pass.
  if (st.st_mode & 077) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", unsigned(st.st_mode & 0777));
    throw ToolError(path + ": others may read or change this token file (mode " + mode + "): chmod 600 " + path);
  }
  std::ifstream file(path);
  if (!file) throw ToolError(path + ": cannot read the token file");
  std::string line;
  std::getline(file, line);
  access.token = trimmed(line);
  // Needed for a file whose single line has no newline: the second getline then leaves the string
  // untouched, and the first token would be taken for the view token too.
  line.clear();
  std::getline(file, line);
  access.view_token = trimmed(line);
  if (!usable_token(access.token) || (!access.view_token.empty() && !usable_token(access.view_token)))
    throw ToolError(path + ": a token is at least 32 letters, digits, '-', '_', '.' or '~', one a line");
  // Equal tokens would make the watching link a driving one, since check_access tries the full
  // token first.
  if (access.view_token == access.token) throw ToolError(path + ": the watching token is the token itself");
  // This token is not written back to the file, so with a one-line file the watching link changes
  // at each start.
  if (access.view_token.empty()) access.view_token = random_token();
}

// The addresses a name stands for, each as canonical_host makes it; none if
// it resolves to nothing (the server's bind then says why).
std::vector<std::string> resolved(const std::string& address) {
  std::vector<std::string> found;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo lists the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(address.c_str(), nullptr, &hints, &list) != 0) return found;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
      const std::string name = canonical_host(text);
      if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
    }
  }
  freeaddrinfo(list);
  return found;
}

// This machine's own addresses (but IPv6 link-local ones, which a browser
// cannot name), for a bench on all of them.
std::vector<std::string> machine_addresses() {
  std::vector<std::string> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6)) continue;
    const socklen_t size = i->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    char text[NI_MAXHOST];
    if (getnameinfo(i->ifa_addr, size, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    if (std::strchr(text, '%')) continue;
    const std::string name = canonical_host(text);
    if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
  }
  freeifaddrs(list);
  return found;
}

bool is_loopback(const std::string& name) {
  return name == "127.0.0.1" || name == "[::1]" || name == "[::ffff:127.0.0.1]";
}

void add_name(Access& access, const std::string& name) {
  if (std::find(access.names.begin(), access.names.end(), name) == access.names.end()) access.names.push_back(name);
}

}  // namespace access_rule

Access serve_access(const std::string& address, const std::vector<std::string>& hosts, const std::string* token_file) {
  if (address.empty()) throw UsageError("--listen needs an address (the bench is on 127.0.0.1 unless given one)");
  Access access;
  access.address = address;
  const std::vector<std::string> addresses = resolved(address);
  // all_of is true of an empty list, so the emptiness test keeps an address that did not resolve
  // from passing as loopback and going without a token.
  const bool loopback = !addresses.empty() && std::all_of(addresses.begin(), addresses.end(), is_loopback);
  access.wildcard = std::any_of(addresses.begin(), addresses.end(),
                                [](const std::string& a) { return a == "0.0.0.0" || a == "[::]"; });
  if (loopback || access.wildcard) {
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) add_name(access, name);
  }
  add_name(access, canonical_host(address));
  for (const std::string& a : addresses) add_name(access, a);
  std::string first_of_machine;
  if (access.wildcard) {
    for (const std::string& a : machine_addresses()) {
      add_name(access, a);
      if (first_of_machine.empty() && !is_loopback(a) && a.find(':') == std::string::npos) first_of_machine = a;
    }
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0 && name[0]) add_name(access, canonical_host(name));
  }
  for (const std::string& given : hosts) {
    const std::string name = canonical_host(given);
    const bool bracketed = name.starts_with("[");
    // A colon is allowed only inside brackets. "::1" has become "[::1]" by now and passes, while
    // "bench:8080" still has its colon and is refused.
    if (name.empty() || name.find_first_of(bracketed ? "/?#@ " : "/?#@: ") != std::string::npos)
      throw UsageError("--host takes a name without a port or path (a name, an address, or [IPv6]), not '" + given + "'");
    add_name(access, name);
  }
  if (access.wildcard)
    access.link_host = !hosts.empty() ? canonical_host(hosts[0]) : !first_of_machine.empty() ? first_of_machine : "127.0.0.1";
  else
    access.link_host = address == "localhost" ? address : canonical_host(address);
  // A token file counts on loopback too. Without one, a loopback bench has no token, and any other
  // gets two new ones at each start.
  if (token_file) {
    read_token_file(*token_file, access);
  } else if (!loopback) {
    access.token = random_token();
    access.view_token = random_token();
  }
  return access;
}

std::string serve_banner(const Access& access) {
  // link_host already has its brackets if it is IPv6, so the port can simply follow.
  const std::string at = "http://" + access.link_host + ":" + std::to_string(access.port) + "/";
  if (access.token.empty()) return "gaugehost: the live bench is at " + at + " (Ctrl-C stops it)\n";
  std::string text = "gaugehost: the live bench is at " + at + "?token=" + access.token + " (Ctrl-C stops it)\n";
  text += "gaugehost: its display view, to watch only: " + at + "display?token=" + access.view_token + "\n";
  const std::string who = access.wildcard ? "every address of this machine (" + access.address + ")" : access.address;
  text += "gaugehost: open to whoever reaches " + who +
          " with a link: the first drives the panel, the second only watches; without one, nothing\n";
  return text;
}

}  // namespace gaugehost
