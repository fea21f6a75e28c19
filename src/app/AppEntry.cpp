#include "engine/AppEntry.h"
#include "app/CompositionRoot.h"
#include "base/DataFolder.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// The application's entry point. The screens are built inside the engine's root view.
VEXA_APP_EXPORT int vexa_app_main(VexaAppContext* context)
{
    if (!context || !context->rootView || !context->plugins)
        return 1;
    try {
        vexa::wireCore(*context->plugins, vexa::CoreSettings{vexa::defaultDataFolder()});
    } catch (const std::exception& e) {
        qCritical().noquote() << "[main] the core cannot be wired:" << e.what();
        return 1;
    }
    QWidget* root = context->rootView;
    root->setObjectName(QStringLiteral("vexaRoot"));
    auto* layout = new QVBoxLayout(root);
    auto* title = new QLabel(QStringLiteral("VEXA Client"), root);
    title->setObjectName(QStringLiteral("appTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    return 0;
}
