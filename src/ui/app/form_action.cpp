/*
 * Turns a Play press into a running worker. The fields are checked, then copied into a PlayJob
 * that gets its own PlayControl and the app's thread owner. A busy phase is reported, and the job
 * goes to the app's start_play service. run_test_login fills the fields and then takes the same
 * path.
 */
#include "ui/app/form_action.h"

#include <exception>
#include <memory>
#include <utility>

#include "base/text.h"
#include "ui/app/form_rules.h"
#include "ui/app/languages.h"
#include "ui/app/test_login.h"

namespace ember {

PlayJob build_play_job(const LauncherApp& app, std::vector<std::string> servers) {
  PlayJob job;
  job.servers = std::move(servers);
  job.candidates = app.servers;
  job.username = std::string(text::trim_white_space(app.username));
  job.email = std::string(text::trim_white_space(app.email));
  job.password = app.password;
  // The modulo keeps a stray row inside LANGUAGES: with 20 rows, row 23 sends the code of row 3.
  job.language = std::string(LANGUAGES[app.language % LANGUAGES.size()].code);
  job.game_dir = app.game_dir;
  job.reporter = app.reporter();
  job.create_account = app.create_mode;
  job.remember = app.remember;
  job.client_options.download_limit = app.download_limit;
  job.settings_saver = app.services.settings_saver;
  return job;
}

void form_action(LauncherApp& app) {
  const FormFields fields{app.username, app.email, app.password, app.repeat, app.create_mode};
  // A failed check is written straight into the shared record, no job is built, and play_control
  // keeps the previous Play.
  if (const Outcome checked = validate_form(fields); !checked) {
    app.shared->set_phase(Phase::Failed{checked.error()});
    return;
  }
  PlayJob job = build_play_job(app, job_servers(app.shared->server_url(), app.servers));
  // Each press is a Play of its own, stopped by the window's close.
  job.control = std::make_shared<PlayControl>();
  job.threads = &app.threads;
  app.play_control = job.control;
  // Copied out first, because the job, reporter included, is moved into start_play below.
  const Reporter reporter = job.reporter;
  reporter.report(Phase::Busy{start_sentence(app.create_mode)});
  try {
    app.services.start_play(std::move(job));
  } catch (const std::exception&) {
    // Without a worker nobody would ever end the busy phase, and the form would stay
    // hidden for good; hand the form back instead.
    reporter.report(Phase::Failed{"The launcher could not start its worker. Please try again."});
  }
}

bool run_test_login(LauncherApp& app, const char* value) {
  auto login = parse_test_login(value);
  if (!login) return false;
  app.username = std::move(login->username);
  app.password = std::move(login->password);
  // Sign-in mode skips the e-mail, length and repeat checks; a blank username or empty password
  // still fails as usual.
  app.create_mode = false;
  form_action(app);
  return true;
}

}  // namespace ember
