// The tray icon's helper process: the indicator and its menu under GTK's main loop, driven by lines on standard
// input. Only this file sees the toolkit's headers.
#include "platform/tray/IndicatorStatusIcon.hpp"

#include <glib-unix.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace lumora::tray {
namespace {

constexpr char const* idleIcon = "audio-input-microphone";
constexpr char const* recordingIcon = "media-record";

// Lives on the stack of serve for as long as the main loop runs; readInput reaches it through a
// raw pointer.
struct Service {
    AppIndicator* indicator = nullptr;
    std::string pending; // input read so far, up to its next newline
};

// Runs when an entry is activated and reports the identifier that setMenu attached to the item. It
// is printed unescaped, so it must hold no newline, which would end the line early for the reader.
void chosen(GtkMenuItem* item, gpointer)
{
    auto const* identifier = static_cast<char const*>(g_object_get_data(G_OBJECT(item), "lumora-identifier"));
    std::printf("chosen %s\n", identifier ? identifier : "");
    // Standard output is a pipe here and therefore fully buffered; without the flush a choice
    // would wait until the buffer filled.
    std::fflush(stdout);
}

// Builds a whole new menu for every call instead of editing the current one. An entry that is not
// a pair of strings is skipped, and the others still appear.
void setMenu(Service& service, nlohmann::json const& entries)
{
    GtkWidget* menu = gtk_menu_new();
    for (auto const& entry : entries) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string()) {
            continue;
        }
        GtkWidget* item = gtk_menu_item_new_with_label(entry[1].get<std::string>().c_str());
        // The item needs its own copy, since the temporary string ends with this statement. GLib
        // calls g_free on the copy when the item is destroyed.
        g_object_set_data_full(
            G_OBJECT(item), "lumora-identifier", g_strdup(entry[0].get<std::string>().c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(chosen), nullptr);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    // GTK widgets start hidden, so the items would not appear without this.
    gtk_widget_show_all(menu);
    app_indicator_set_menu(service.indicator, GTK_MENU(menu)); // the indicator holds the menu from now on
}

void handle(Service& service, std::string const& line)
{
    if (line.starts_with("menu ")) {
        // With exceptions turned off, malformed JSON gives a discarded value, which is not an
        // array, so a bad line leaves the present menu in place.
        auto const entries = nlohmann::json::parse(line.substr(5), nullptr, false);
        if (entries.is_array()) {
            setMenu(service, entries);
        }
    } else if (line == "recording 1") {
        // Attention status makes the indicator show the recording icon that serve registered;
        // active status brings the idle one back.
        app_indicator_set_status(service.indicator, APP_INDICATOR_STATUS_ATTENTION);
    } else if (line == "recording 0") {
        app_indicator_set_status(service.indicator, APP_INDICATOR_STATUS_ACTIVE);
    }
}

gboolean readInput(gint descriptor, GIOCondition, gpointer data)
{
    auto& service = *static_cast<Service*>(data);
    char chunk[4096];
    // One read per wake-up, so the loop never blocks here. Bytes beyond 4096 stay in the pipe and
    // wake it again.
    auto const count = ::read(descriptor, chunk, sizeof chunk);
    if (count <= 0) {
        gtk_main_quit(); // the application has gone, or let go of its icon
        return G_SOURCE_REMOVE;
    }
    service.pending.append(chunk, std::size_t(count));
    for (auto end = service.pending.find('\n'); end != std::string::npos; end = service.pending.find('\n')) {
        auto const line = service.pending.substr(0, end);
        service.pending.erase(0, end + 1);
        handle(service, line);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int IndicatorStatusIcon::serve()
{
    // Unlike gtk_init, this returns false instead of ending the process when no display opens,
    // which lets the caller see status 2.
    if (!gtk_init_check(nullptr, nullptr)) {
        return 2;
    }
    Service service;
    service.indicator = app_indicator_new("orvalin", idleIcon, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_attention_icon_full(service.indicator, recordingIcon, "Orvalin");
    app_indicator_set_title(service.indicator, "Orvalin");
    // A new indicator is passive, which hides it, until its status is set.
    app_indicator_set_status(service.indicator, APP_INDICATOR_STATUS_ACTIVE);
    // Watching for hang-up as well as data wakes readInput when the application closes its end,
    // and that is what ends gtk_main.
    g_unix_fd_add(STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), readInput, &service);
    gtk_main();
    g_object_unref(service.indicator);
    return 0;
}

} // namespace lumora::tray
