#pragma once
// The skin module VarnelSkins: the program's two skins, "JandrelPro" and
// "JandrelProSub", as Qt style sheets kept in the program's resources under
// the skin name in capitals.
#include <QString>
#include <QStringList>

namespace tq {

class VarnelSkins {
 public:
  // Registers both skins at start; unregisters them when it ends.
  VarnelSkins();
  ~VarnelSkins();
  VarnelSkins(const VarnelSkins&) = delete;
  VarnelSkins& operator=(const VarnelSkins&) = delete;

  // The registered skin names, in registration order.
  static QStringList Names();
  // The style sheet of a registered skin; empty for any other name.
  static QString StyleSheet(const QString& name);
};

}  // namespace tq
