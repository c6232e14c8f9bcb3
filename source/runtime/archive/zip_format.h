// Numbers of the zip format (PKWARE's APPNOTE.TXT, section 4).
#pragma once

#include <cstdint>

namespace kx::zip {

inline constexpr uint32_t local_header_signature = 0x04034B50;
inline constexpr uint32_t directory_entry_signature = 0x02014B50;
inline constexpr uint32_t end_record_signature = 0x06054B50;
inline constexpr uint32_t zip64_locator_signature = 0x07064B50;
inline constexpr uint32_t zip64_end_record_signature = 0x06064B50;

inline constexpr int method_stored = 0;
inline constexpr int method_deflated = 8;

/// Field values that say that the real number is in a zip64 record.
inline constexpr uint16_t escape16 = 0xFFFF;
inline constexpr uint32_t escape32 = 0xFFFFFFFF;

} // namespace kx::zip
