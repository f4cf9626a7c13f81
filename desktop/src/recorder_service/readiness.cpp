/*
 * Takes one line of engine output and checks it from the outside in, stopping at the first
 * failure. Only a line that passes gives spawn_engine the payload it builds the connection with.
 */
#include "recorder_service/readiness.h"

#include "base/sentence.h"
#include "json/document.h"

namespace quorix::recorder {

namespace {

// Only an integer written without fraction or exponent and equal to 0 is protocol version 0.
bool is_protocol_zero(const nlohmann::json &version) {
    // is_number_integer also holds for unsigned values, so these are tested first; 0.0 and "0"
    // reach the false below.
    if (version.is_number_unsigned()) return version.get<std::uint64_t>() == 0;
    if (version.is_number_integer()) return version.get<std::int64_t>() == 0;
    return false;
}

}  // namespace

Result<nlohmann::json> check_readiness(std::string_view line) {
    auto document = json::Document::parse(line);
    if (!document) return fail(with_cause("Veska returned invalid readiness data", document.error()));
    const nlohmann::json value = document->root().to_json();
    if (!value.is_object()) return fail("Veska did not return its engine.ready handshake");
    const auto event = value.find("event");
    if (event == value.end() || !event->is_string() || event->get<std::string>() != "engine.ready")
        return fail("Veska did not return its engine.ready handshake");
    const auto payload = value.find("payload");
    if (payload == value.end()) return fail("Veska readiness is missing its payload");
    // An array or null payload takes the end iterator, so the test below stops before
    // dereferencing it and answers as for a wrong version.
    const auto version = payload->is_object() ? payload->find("protocol_version") : payload->end();
    if (!payload->is_object() || version == payload->end() || !is_protocol_zero(*version))
        return fail("This Veska engine uses an incompatible protocol");
    return *payload;
}

}  // namespace quorix::recorder
