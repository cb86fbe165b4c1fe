#pragma once

namespace vel::protocol {

// RFC 8032 TEST 1: the seed in standard base64 without padding, and the device id of its
// public key.
inline constexpr const char* kRfcSeedB64 = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A";
inline constexpr const char* kRfcDeviceId = "21fe31dfa154a261626bf854046fd2271b7bed4b6abe45aa58877ef47f9721b9";

}  // namespace vel::protocol
