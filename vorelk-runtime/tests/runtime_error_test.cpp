/*
 * Checks which kind, message and diagnostic a RuntimeError gets from fixed text, a narrowing
 * failure or an exchange error. The arithmetic tests then use such errors as expected values: a
 * helper that fails returns an unexpected RuntimeError, so their comparisons depend on the
 * equality that the second test pins down. The tests share no state and can run in any order.
 */
#include "vorelk/runtime/runtime_error.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "checked.hpp"

namespace vorelk_runtime {
namespace {

using vorelk_exchange::ExchangeError;

TEST(RuntimeError, MessageAndDiagnosticFollowFromTheSource) {
  struct Case {
    const char* name;
    // The exchange cases pass an ExchangeError straight into this field, so the table compiles
    // only while that conversion to RuntimeError is implicit.
    RuntimeError error;
    RuntimeError::Kind kind;
    std::string message;
    std::string diagnostic;
  };
  const Case cases[] = {
      {"fixed text", RuntimeError(std::string("binding size overflow")), RuntimeError::Kind::Text,
       "binding size overflow", "\"binding size overflow\""},
      {"fixed text with escapes", RuntimeError(std::string("a \"b\"\\c\n\t\x01")),
       RuntimeError::Kind::Text, "a \"b\"\\c\n\t\x01", R"("a \"b\"\\c\n\t\x01")"},
      {"narrowing", RuntimeError(NarrowingFailure{}), RuntimeError::Kind::Narrowing,
       "out of range integral type conversion attempted", "Narrowing"},
      {"host packet", ExchangeError::host_packet(), RuntimeError::Kind::Exchange,
       "host exchange address or length is not encodable", "HostPacket"},
      {"send operand", ExchangeError::schedule(vorelk_exchange::SEND_OPERAND_TEXT),
       RuntimeError::Kind::Exchange, "exchange schedule is not encodable: send instruction operand",
       "Schedule(\"send instruction operand\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
    // Streaming must give the plain message, not the quoted and escaped diagnostic form.
    std::ostringstream out;
    out << c.error;
    EXPECT_EQ(out.str(), c.message);
  }
}

TEST(RuntimeError, EqualityComparesSourceAndContent) {
  EXPECT_EQ(RuntimeError(NarrowingFailure{}), RuntimeError(NarrowingFailure{}));
  EXPECT_EQ(RuntimeError(ExchangeError::host_packet()), RuntimeError(ExchangeError::host_packet()));
  EXPECT_NE(RuntimeError(std::string("a")), RuntimeError(std::string("b")));
  // Same message, different source.
  EXPECT_NE(RuntimeError(std::string("host exchange address or length is not encodable")),
            RuntimeError(ExchangeError::host_packet()));
  EXPECT_NE(RuntimeError(std::string("out of range integral type conversion attempted")),
            RuntimeError(NarrowingFailure{}));
}

TEST(CheckedArithmetic, NarrowAcceptsExactlyTheTargetRange) {
  constexpr std::uint64_t U32_MAX = 0xFFFFFFFF;
  EXPECT_EQ(detail::narrow<std::uint32_t>(std::uint64_t{0}), 0u);
  EXPECT_EQ(detail::narrow<std::uint32_t>(U32_MAX), 0xFFFFFFFFu);
  // The sum is taken in 64 bits and is 0x100000000; a plain cast would keep the low 32 bits and
  // return 0.
  EXPECT_EQ(detail::narrow<std::uint32_t>(U32_MAX + 1),
            std::unexpected(RuntimeError(NarrowingFailure{})));
  // Here a plain cast would give 0xFFFFFFFF, which looks like a valid result.
  EXPECT_EQ(detail::narrow<std::uint32_t>(std::numeric_limits<std::uint64_t>::max()),
            std::unexpected(RuntimeError(NarrowingFailure{})));
  EXPECT_EQ(detail::narrow<std::uint16_t>(std::uint32_t{0xFFFF}), 0xFFFFu);
  EXPECT_EQ(detail::narrow<std::uint16_t>(std::uint32_t{0x10000}),
            std::unexpected(RuntimeError(NarrowingFailure{})));
  // A negative source must be judged by its value, since converting -1 to 32 unsigned bits also
  // gives 0xFFFFFFFF.
  EXPECT_EQ(detail::narrow<std::uint32_t>(-1), std::unexpected(RuntimeError(NarrowingFailure{})));

  // 0xFFFFFFF0 + 0xF is the largest 32-bit value, and one more reaches 2^32 and fails.
  EXPECT_EQ(detail::narrow_sum<std::uint32_t>(0xFFFFFFF0, 0xF), 0xFFFFFFFFu);
  EXPECT_EQ(detail::narrow_sum<std::uint32_t>(0xFFFFFFF0, 0x10),
            std::unexpected(RuntimeError(NarrowingFailure{})));
  // A sum beyond 64 bits is the same narrowing failure, not a wrapped small value.
  EXPECT_EQ(detail::narrow_sum<std::uint32_t>(64, std::numeric_limits<std::uint64_t>::max()),
            std::unexpected(RuntimeError(NarrowingFailure{})));
}

TEST(CheckedArithmetic, AddAndMultiplyFailWithTheGivenTextAtTheWidthLimit) {
  const auto overflow = std::unexpected(RuntimeError(std::string("overflow")));
  constexpr auto U64_MAX = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(detail::checked_add<std::uint64_t>(U64_MAX - 1, 1, "overflow"), U64_MAX);
  EXPECT_EQ(detail::checked_add<std::uint64_t>(U64_MAX, 1, "overflow"), overflow);
  // The sum is 2^32, which 64 bits could hold, so the limit has to come from the requested type.
  EXPECT_EQ(detail::checked_add<std::uint32_t>(0xFFFFF000, 0x1000, "overflow"), overflow);
  // 0xFFFFF * 4096 is 0xFFFFF000 and fits; one more unit of 4096 makes exactly 2^32.
  EXPECT_EQ(detail::checked_mul<std::uint32_t>(0xFFFFF, 4096, "overflow"), 0xFFFFF000u);
  EXPECT_EQ(detail::checked_mul<std::uint32_t>(0x100000, 4096, "overflow"), overflow);
  // A zero factor gives 0 however large the other is, so an overflow check that divides by a
  // factor must guard against zero.
  EXPECT_EQ(detail::checked_mul<std::uint32_t>(0xFFFFFFFF, 0, "overflow"), 0u);
}

}  // namespace
}  // namespace vorelk_runtime
