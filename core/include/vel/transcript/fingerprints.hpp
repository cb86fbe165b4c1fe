#pragma once

// Fingerprints: how a stored user message is recognised in a gateway transcript.

#include <filesystem>
#include <set>
#include <string>

#include "vel/transcript/files.hpp"

namespace vel::transcript {

// What identifies a user message across the store and a transcript: "id:<key>" for its
// idempotency key (trimmed, ASCII lower case, a trailing ":user" removed) and "text:<text>"
// for its text (trimmed, cut before an attachment manifest, trimmed, first 160 characters,
// ASCII lower case); each only when not empty.
using Fingerprints = std::set<std::string>;

Fingerprints message_fingerprints(const TranscriptMessage& message);
// The fingerprints of every user message in the transcript file; empty when it cannot be read.
// Lines that are not JSON are skipped.
Fingerprints transcript_fingerprints(const std::filesystem::path& transcript);

}  // namespace vel::transcript
