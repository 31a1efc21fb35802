#pragma once
// Model classes by model index (the position in the model list).
namespace tq {

inline constexpr int kModelY7 = 13;

inline bool IsSerialModel(int index) { return static_cast<unsigned>(index) <= 3u; }
inline bool IsUsbAdapterModel(int index) {
  return (index >= 4 && index <= 7) || (index >= 9 && index <= 12) || index == 15;
}
inline bool IsFtpModel(int index) { return index == 8 || index == 14; }

}  // namespace tq
