// The diagnostic log shared by the converter and the tools: one message per
// call, handed to the sink set with SetLogSink (<quillform/converter.h>), by
// default written to standard error as "YYYY/MM/DD HH:MM:SS message\n" in
// local time.
#ifndef QUILLFORM_LOG_H_
#define QUILLFORM_LOG_H_

#include <ctime>
#include <string>
#include <string_view>

namespace quillform {

// The line written for `message` at time `when` (local time), with its
// newline.
std::string formatLogLine(std::time_t when, std::string_view message);

// Hands `message` to the sink, or writes its line to standard error in a
// single write when no sink is set. Thread-safe.
void logLine(std::string_view message);

}  // namespace quillform

#endif  // QUILLFORM_LOG_H_
