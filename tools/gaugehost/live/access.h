#pragma once
// Who may use the live bench. A local server lives in a browser full of
// other pages: it answers only to its own Host names (so that a name a
// stranger's DNS points at the bench cannot read it), takes changes only
// from its own origin or with a credential a page elsewhere cannot send
// (a custom header forces a CORS preflight, which the bench never
// approves; it sends no CORS headers at all), and on any address but
// loopback's 127.0.0.1 and ::1 needs a random token in every request. The
// server calls check_access at the start of every request, before it reads
// a body.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gaugehost {

// What the access rule reads of a request.
struct RequestFacts {
  std::string method, path;                    // "POST", "/api/set"
  std::map<std::string, std::string> query;    // the address's parameters
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string peer;                            // the client's address
};
// A header as the request carried it: the name lower-cased, a repeated
// header joined to the first ("; " for Cookie, ", " for the others), so
// that a repeated Host or Origin matches nothing.
void add_header(RequestFacts& request, const std::string& name, const std::string& value);

// Allowed, or refused with a status and one line; `headers` go into the
// answer (Set-Cookie and Location for a link with its token).
struct AccessAnswer {
  bool allowed = true;
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The header a script sends with a change (any value): a page elsewhere
// cannot send it without a preflight.
inline constexpr const char* script_header = "X-Gaugehost";
// A token's other header, beside Authorization: Bearer TOKEN.
inline constexpr const char* token_header = "X-Gaugehost-Token";

struct Access {
  std::string address;              // what serve listens on, as given: "127.0.0.1", "192.168.1.5", "0.0.0.0"
  int port = 0;                     // the port it listens on
  std::vector<std::string> names;   // the Host names it answers to, without the port, as canonical_host makes them
  std::string token;                // needed in every request; empty: none (loopback)
  std::string view_token;           // the link that only watches; empty: none
  std::string link_host;            // the name in the links serve prints ("127.0.0.1", "[fe80::1]")
  bool wildcard = false;            // listening on every address of the machine (0.0.0.0, ::)

  // The cookie a link with the token leaves: one per port, since cookies
  // ignore ports and two benches may share a machine.
  std::string cookie_name() const { return "gaugehost-" + std::to_string(port); }
};

AccessAnswer check_access(const Access& access, const RequestFacts& request);

// A Host header's name (without its port) as the bench compares it:
// lower-case; an IPv4 address in dotted form (127.1 is 127.0.0.1), an IPv6
// one in brackets as inet_ntop writes it ("[::ffff:127.0.0.1]").
std::string canonical_host(const std::string& name);

// The access serve starts with: the address to listen on (`--listen`,
// default 127.0.0.1; "" is a UsageError), the names added with `--host`,
// and `--token-file` if given (null: none). A token is made for any address
// that is not 127.0.0.1 or ::1 however spelt (localhost, 127.1,
// ::ffff:127.0.0.1 are), and taken from the file when one is given (which
// also makes a loopback bench need it). Throws ToolError for a token file
// that others may read or that holds no usable token.
Access serve_access(const std::string& address, const std::vector<std::string>& hosts, const std::string* token_file);
// What serve prints once it listens on access.port: the address (with the
// token, and the link that only watches, when there is one), and on a
// token's address what is open to whom. Ends with a newline.
std::string serve_banner(const Access& access);

}  // namespace gaugehost
