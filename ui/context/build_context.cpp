// The context of this build: only the app links the generated interface table.
#include "context/application_context.h"

namespace qm::ui {

ApplicationContext build_application_context() { return build_context_from(embedded_assets(), embedded_window_icon()); }

}  // namespace qm::ui
