#include "varnel_skins.h"

#include <QFile>
#include <QWidget>
#include <map>

namespace kolbrand {
namespace {

// Name -> resource. The resources register themselves at load too, in an
// order we do not control, so the sheets are read on first use.
std::map<QString, QString>& Registry() {
  static std::map<QString, QString> skins;
  return skins;
}

void RegisterSkin(const QString& name) {
  Registry()[name] = QStringLiteral(":/kolbrand/skins/") + name.toUpper() + QStringLiteral(".qss");
}

const bool kRegistered = [] {
  RegisterSkin(QString::fromLatin1(kSkinJandrelPro));
  RegisterSkin(QString::fromLatin1(kSkinJandrelProSub));
  return true;
}();

}  // namespace

QString SkinStyleSheet(const QString& name) {
  const auto it = Registry().find(name);
  if (it == Registry().end()) return {};
  QFile file(it->second);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  return QString::fromUtf8(file.readAll());
}

void ApplySkin(QWidget* window, const QString& skin, const QString& designRules) {
  window->setStyleSheet(SkinStyleSheet(skin) + QLatin1Char('\n') + designRules);
}

}  // namespace kolbrand
