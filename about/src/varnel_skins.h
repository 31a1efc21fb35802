#pragma once
// The library's own copy of the skin module: the skins "JandrelPro" and
// "JandrelProSub" as style sheets in the library's resources, registered
// when the library loads. A skin is set on the library's windows one by
// one, never on the host's application, so the host keeps its own look.
#include <QString>

class QWidget;

namespace kolbrand {

inline constexpr const char* kSkinJandrelPro = "JandrelPro";
inline constexpr const char* kSkinJandrelProSub = "JandrelProSub";

// The style sheet of a registered skin; empty for an unknown name.
QString SkinStyleSheet(const QString& name);
// Sets `skin` on `window` and its children, followed by the window's own
// design rules.
void ApplySkin(QWidget* window, const QString& skin, const QString& designRules = {});

}  // namespace kolbrand
