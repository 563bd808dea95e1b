#include "lib/app.h"

#include "commands/dispatcher.h"
#include "shell/autostart.h"
#include "windows/windows.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace tide {

App::App(GtkApplication* gtkApp, AppConfig config, std::string invokeKey)
    : gtkApp_(gtkApp), config_(std::move(config)), invokeKey_(std::move(invokeKey)) {}

App::~App() {
    // Background work first: its replies and events go to the shell.
    pool_.reset();
    dispatcher_.reset();
    tray_.reset();
    desktop_.reset();
    shell_.reset();
}

std::expected<void, std::string> App::setup() {
    auto dir = default_data_dir();
    if (!dir) return std::unexpected("no application data folder (neither XDG_DATA_HOME nor HOME is set)");
    dataDir_ = *dir;
    doc_ = open_document_at_start(data_file_in(dataDir_), now_ms());

    ShellOptions opts;
    opts.invokeKey = invokeKey_;
    opts.assets = config_.assets;
    opts.webDataDir = dataDir_ / "webkit";
    opts.webCacheDir = std::filesystem::path(g_get_user_cache_dir()) / config_.identifier / "webkit";
    opts.app = gtkApp_;
    shell_ = std::make_unique<GtkShell>(std::move(opts));
    shell_->set_ipc_handler([this](const std::string& label, const std::string& command, nlohmann::json args,
                                   IpcReply reply) { dispatch(label, command, std::move(args), std::move(reply)); });
    shell_->set_close_handler([this](const std::string& label) { return on_close_requested(label); });
    desktop_ = std::make_unique<GtkDesktop>(*shell_, [this](int code) { quit(code); });
    pool_ = std::make_unique<TaskPool>(4);
    CommandEnv env;
    env.app = desktop_.get();
    dispatcher_ = std::make_unique<Dispatcher>(std::move(env), *pool_);

    if (!ensure_cloud_window(*shell_, false)) std::fprintf(stderr, "[tide] 云团窗构建失败，降级为系统通知\n");
    if (!ensure_receipt_window(*shell_)) std::fprintf(stderr, "[tide] 小票窗构建失败，旅行/日结小票退回主窗浮层\n");

    if (!doc_.onboardingDone) {
        if (auto r = ensure_main_window(*shell_); !r) {
            std::fprintf(stderr, "[tide] 首次启动打开主窗口失败: %s\n", r.error().c_str());
            std::fprintf(stderr, "[tide] 仍可用菜单栏图标「打开主窗口」重试\n");
        }
    }

    const nlohmann::json snapshot = nlohmann::json::object();
    const TrayInputs inputs = tray_inputs_from_snapshot(snapshot);
    auto tray = TrayIndicator::create(std::filesystem::path(g_get_user_runtime_dir()) / config_.identifier / "icons",
                                      inputs, [this](const std::string& id) { on_tray_item(id); });
    if (!tray) return std::unexpected(tray.error());
    tray_ = std::move(*tray);
    desktop_->attach_tray(tray_.get());
    trayCache_ = tray_cache_at_install(inputs);

    // Desktops without a tray host show none: the launcher brings the window back.
    std::string icon;
    if (const AssetEntry* e = find_asset(*config_.assets, "/favicon.png")) icon = asset_bytes(*config_.assets, *e).value_or("");
    std::error_code pe;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", pe);
    if (!pe) {
        if (auto r = install_desktop_launcher(xdg_data_home(), program, icon); !r) {
            std::fprintf(stderr, "[tide] desktop launcher not installed: %s\n", r.error().c_str());
        }
    }
    return {};
}

void App::on_reopen() {
    if (shell_) (void)ensure_main_window(*shell_);
}

bool App::on_close_requested(const std::string& label) {
    if (label != "main") return false;
    shell_->hide("main");
    return true;
}

void App::on_tray_item(const std::string& id) {
    if (id == "main") {
        (void)ensure_main_window(*shell_);
    } else if (id == "rest") {
        const bool existed = shell_->has_window("main");
        (void)ensure_main_window(*shell_);
        if (existed) shell_->emit("main", "tide://navigate", nlohmann::json{{"page", "rest"}, {"param", nullptr}});
    } else if (id == "quit") {
        quit(0);
    }
}

void App::dispatch(const std::string&, const std::string& command, nlohmann::json args, IpcReply reply) {
    Call call;
    call.name = command;
    call.payload = std::move(args);
    auto toPage = [reply](CommandReply r) {
        nlohmann::json value = nlohmann::json::parse(r.json, nullptr, false);
        if (value.is_discarded()) value = nlohmann::json(r.json);
        if (r.ok) {
            reply(std::move(value));
        } else {
            reply(std::unexpected(std::move(value)));
        }
    };
    if (!dispatcher_ || !dispatcher_->invoke(std::move(call), toPage)) {
        reply(std::unexpected(nlohmann::json(unknown_command_text(command))));
    }
}

void App::quit(int code) {
    if (quitting_) return;
    quitting_ = true;
    exitCode_ = code;
    if (doc_.store && doc_.saveAllowed) {
        if (auto r = save_store_if_dirty(*doc_.store); !r) std::fprintf(stderr, "[tide] 退出前保存失败：%s\n", r.error().c_str());
    }
    if (shell_) shell_->shut_down();
    g_application_quit(G_APPLICATION(gtkApp_));
}

}  // namespace tide
