#include "ui/app/services.h"

#include <utility>

#include "play/run_play.h"

namespace ember {

Services production_services() {
  Services services;
  services.start_play = [](PlayJob job) { start_play(std::move(job)); };
  // The process-wide saver is never destroyed; the record only lends it out.
  services.settings_saver =
      std::shared_ptr<SettingsSaver>(&system_settings_saver(), [](SettingsSaver*) {});
  services.remembered_password = [](const Settings& settings) {
    return remembered_password(settings);
  };
  return services;
}

}  // namespace ember
