// production/stationsecrets.h - the records' entries of the station's
// secrets file, read through pl::Secret (never built into the program).
//
//  - SnLogKey (11 characters): the serial-number log's key;
//  - SnLogWord (14 characters): the word of the log's digest line;
//  - CheckCodeSalt (16 characters): the salt of the ownership check codes.
// The lengths are part of the file formats: a value of another length is
// refused rather than used. Reentrant; every call reads the file afresh.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "production/recorderror.h"

inline constexpr char kSnLogKeySecret[] = "SnLogKey";
inline constexpr std::size_t kSnLogKeyLength = 11;
inline constexpr char kSnLogWordSecret[] = "SnLogWord";
inline constexpr std::size_t kSnLogWordLength = 14;
inline constexpr char kCheckCodeSaltSecret[] = "CheckCodeSalt";
inline constexpr std::size_t kCheckCodeSaltLength = 16;

// The entry's value when it is present with exactly `length` bytes; else
// nullopt and `err` gets kRecordSecretMissing with a text that names the
// entry and the file.
std::optional<std::string> FixedLengthSecret(std::string_view name, std::size_t length,
                                             RecordError* err);
