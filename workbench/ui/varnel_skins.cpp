#include "varnel_skins.h"

#include <QFile>
#include <QMap>

// Resources of a static library must be pulled in by name.
static void InitSkinResources() { Q_INIT_RESOURCE(varnel_skins); }

namespace tq {
namespace {

QMap<QString, QString>& Registry() {
  static QMap<QString, QString> skins;
  return skins;
}
QStringList& Order() {
  static QStringList names;
  return names;
}

}  // namespace

VarnelSkins::VarnelSkins() {
  InitSkinResources();
  for (const char* name : {"JandrelPro", "JandrelProSub"}) {
    QFile file(":/skins/" + QString::fromLatin1(name).toUpper());
    if (!file.open(QIODevice::ReadOnly)) continue;  // a skin that is missing is not registered
    Registry().insert(name, QString::fromUtf8(file.readAll()));
    Order().append(name);
  }
}

VarnelSkins::~VarnelSkins() {
  for (const QString& name : Order()) Registry().remove(name);
  Order().clear();
}

QStringList VarnelSkins::Names() { return Order(); }

QString VarnelSkins::StyleSheet(const QString& name) { return Registry().value(name); }

}  // namespace tq
