// The diagnostic log shared by the converter and the tool: one line per
// message on standard error, "YYYY/MM/DD HH:MM:SS message\n" in local time.
#ifndef QUILLFORM_LOG_H_
#define QUILLFORM_LOG_H_

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace quillform {

// The line written for `message` at time `when` (local time), with its
// newline.
std::string formatLogLine(std::time_t when, std::string_view message);

// Writes one log line for `message` to the sink (standard error by default)
// in a single write.
void logLine(std::string_view message);

// Sends the finished lines to `sink` instead of standard error; an empty
// function restores standard error. For tests; not thread-safe against
// concurrent logLine calls.
void setLogSink(std::function<void(std::string_view line)> sink);

}  // namespace quillform

#endif  // QUILLFORM_LOG_H_
