/*
 * Packs the current local date and time into header words, read once from the clock.
 */
#include "time_stamp.h"

#include <ctime>

namespace tq::fw {

TimeStamp PackTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // A failed conversion to local time gives two zero words.
  if (localtime_r(&now, &local) == nullptr) return TimeStamp{0, 0};
  return TimeStamp{DateWord(static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
                            static_cast<unsigned>(local.tm_mday)),
                   TimeWord(static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                            static_cast<unsigned>(local.tm_sec))};
}

}  // namespace tq::fw
