// The network module's own texts: host names in ASCII form (UTS #46), the
// RFC 5952 text of IPv6 addresses, and the texts and kinds of socket
// failures that the HTTP client shares.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "modullar/sebeke/sebeke.h"
#include "operator_komekci.h"

using namespace sirav;
using sirav::test::describe;

namespace {

// Mapping runs before encoding, so bücher and BÜCHER share one result, while ß stays a letter of
// its own instead of becoming ss. Encoding works label by label: .example and .az pass through
// unchanged next to a converted label.
TEST(SebekeTest, HostsOutsideAsciiTakeTheirPunycodeForm) {
    struct Case {
        std::string host, ascii;
    } cases[] = {
        {"bücher.example", "xn--bcher-kva.example"},
        {"BÜCHER.example", "xn--bcher-kva.example"},
        {"şəhər.az", "xn--hr-eta41hba.az"},
        {"Straße.de", "xn--strae-oqa.de"},
        // ASCII is never converted, upper case and bad labels included.
        {"ABC.Example", "ABC.Example"},
        {"-x-.com", "-x-.com"},
        {"", ""},
        // A refused conversion leaves the text as it was.
        {"a\xE2\x80\x8D\xE2\x80\x8D.com", "a\xE2\x80\x8D\xE2\x80\x8D.com"},
        {"ü-.com", "ü-.com"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_to_ascii(c.host), c.ascii) << c.host;
}

TEST(SebekeTest, IpTextsFollowRfc5952) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"::", "::"},
        {"2001:DB8:0:0:0:0:2:1", "2001:db8::2:1"},
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"::192.0.2.1", "::c000:201"},
        {"1::", "1::"},
    };
    for (const Case& c : cases) {
        std::optional<SocketAddress> address = parse_ip_address(c.in, 80);
        // The assertion ends the test on an empty optional, before the lines below dereference it.
        ASSERT_TRUE(address) << c.in;
        EXPECT_EQ(ip_address_text(*address), c.out);
        EXPECT_EQ(address->port(), 80);
    }
    // Parsing is strict: three parts, a leading zero, brackets, a zone suffix, a plain word and a
    // trailing space each give an empty result.
    for (std::string bad : {"1.2.3", "01.2.3.4", "[::1]", "::1%lo", "x", "1.2.3.4 "})
        EXPECT_FALSE(parse_ip_address(bad, 0)) << bad;
}

// Timeouts are told by kind: EAGAIN, ETIMEDOUT and an own failure flagged true all give the same
// error, which drops the failure's own text. The other failures carry their text into the message
// after the address. The numbers 111, 11 and 110 are Linux errno values.
TEST(SebekeTest, FailureTextsAndKinds) {
    struct Case {
        SocketFailure failure;
        std::string text, error;
    } cases[] = {
        {SocketFailure::system(ECONNREFUSED), "[Errno 111] Connection refused",
         "BağlantıXətası: h:1: [Errno 111] Connection refused [SRV-R010]"},
        {SocketFailure::system(EAGAIN), "[Errno 11] Resource temporarily unavailable",
         "VaxtBitdiXətası: h:1: vaxt bitdi [SRV-R011]"},
        {SocketFailure::system(ETIMEDOUT), "[Errno 110] Connection timed out",
         "VaxtBitdiXətası: h:1: vaxt bitdi [SRV-R011]"},
        {SocketFailure::own("connection timed out", true), "connection timed out",
         "VaxtBitdiXətası: h:1: vaxt bitdi [SRV-R011]"},
        {SocketFailure::own("failed to lookup address information: Temporary failure"),
         "[Errno -2] Name or service not known",
         "BağlantıXətası: h:1: [Errno -2] Name or service not known [SRV-R010]"},
        {SocketFailure::own(std::string(kEmptyAddressList)), "getaddrinfo returns an empty list",
         "BağlantıXətası: h:1: getaddrinfo returns an empty list [SRV-R010]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(io_error_text(c.failure), c.text);
        EXPECT_EQ(describe(socket_error_to_runtime_error(c.failure, "h:1")), c.error);
    }
}

}  // namespace
