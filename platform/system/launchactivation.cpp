/*
 * Reads the launcher's two variables; an unset one comes back empty.
 */
#include "platform/system/launchactivation.h"

LaunchActivation launchActivation() {
    return {qgetenv("XDG_ACTIVATION_TOKEN"), qgetenv("DESKTOP_STARTUP_ID")};
}
