// What --in, --thru and --send-to name, by prefix.

#include <gtest/gtest.h>

#include "host/ports/Endpoint.h"

namespace orvix {
namespace {

TEST(Endpoint, ThePrefixNamesTheKind)
{
    // A kind of nullopt means the text must be refused, and the other two fields are then not
    // looked at.
    struct Case {
        const char* text;
        std::optional<EndpointKind> kind;
        const char* rest;
        // Tells "alsa:" (true) from "alsa" (false): rest is empty for both, so only this flag
        // shows that a colon was given.
        bool hasRest;
    };
    // A bare "hex" and a "demo:x" are both refused, while "alsa" may stand with or without its
    // colon. Only the first colon divides: "jack:synth:in" leaves "synth:in" as the rest.
    const Case cases[] = {
        {"demo", EndpointKind::Demo, "", false},
        {"demo:x", std::nullopt, "", false},
        {"hex:903C64", EndpointKind::Hex, "903C64", true},
        {"hex", std::nullopt, "", false},
        {"raw:/dev/midi1", EndpointKind::Raw, "/dev/midi1", true},
        {"raw:", EndpointKind::Raw, "", true},
        {"rawmidi:1,0", EndpointKind::RawMidi, "1,0", true},
        {"smf:song.mid", EndpointKind::Smf, "song.mid", true},
        {"serial:/dev/ttyS0@38400", EndpointKind::Serial, "/dev/ttyS0@38400", true},
        {"alsa", EndpointKind::Alsa, "", false},
        {"alsa:", EndpointKind::Alsa, "", true},
        {"jack:synth:in", EndpointKind::Jack, "synth:in", true},
        {"jackd", std::nullopt, "", false},
        {"song.mid", std::nullopt, "", false},
        {"", std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Endpoint> endpoint = ParseEndpoint(c.text);
        ASSERT_EQ(endpoint.has_value(), c.kind.has_value());
        // A refused text has no endpoint to look into.
        if (!endpoint)
            continue;
        EXPECT_EQ(endpoint->kind, *c.kind);
        EXPECT_EQ(endpoint->rest, c.rest);
        EXPECT_EQ(endpoint->hasRest, c.hasRest);
    }
}

} // namespace
} // namespace orvix
