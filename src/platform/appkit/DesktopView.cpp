/*
 * Builds the page's controls for a simulated desktop and passes what the person does in them back
 * to it. Each running application gets a section with a button to bring it to the front and, for
 * each text field it exposes, an editor of the text and one of the selection. Below come the held
 * keys and buttons, then the opened addresses. The bindings read the desktop when asked and write
 * straight to it, so no copy of its text is kept here. A change signalled by the desktop raises a
 * counter in the view's state, which has the page drawn again.
 */
#include "platform/appkit/DesktopView.hpp"

#include <charconv>
#include <vector>

#include "platform/appkit/SimulatedDesktop.hpp"
#include "platform/text/Locale.hpp"
#include "platform/ui/Views.hpp"

namespace lumora::appkit {
namespace {

using accessibility::Element;

// Falls back from the name to the bundle identifier, then to a wording with the process
// identifier, so that two unnamed applications can still be told apart.
std::string desktopApplicationName(RunningApplication const& application)
{
    if (auto name = application.localizedName()) {
        return *name;
    }
    if (auto identifier = application.bundleIdentifier()) {
        return *identifier;
    }
    auto const pid = std::to_string(application.processIdentifier());
    return text::sessionWording("Application sans nom (" + pid + ")", "Unnamed application (" + pid + ")");
}

// The value must be present, though it may be empty: an empty field is shown, one that exposes no
// value is not.
bool isDesktopTextField(accessibility::SimulatedElementSpec const& spec)
{
    return spec.value.has_value() && (spec.role == "AXTextField" || spec.role == "AXTextArea");
}

// Security is tested before the role, so a secure text area is called a password, in line with the
// editor it gets.
std::string desktopFieldKind(SimulatedDesktop& desktop, Element element)
{
    if (desktop.accessibility().isSecure(element)) {
        return text::sessionWording("mot de passe", "password");
    }
    return desktop.accessibility().state(element).role == "AXTextArea"
        ? text::sessionWording("zone de texte", "text area")
        : text::sessionWording("champ", "field");
}

// The page's field: typing edits the simulated one, focusing it is a click into it. A secure field reads as empty,
// so that its text never reaches the page; a text area is drawn as one, so that Return breaks its line.
ui::View desktopFieldEditor(SimulatedDesktop* desktop, Element element, std::string const& label)
{
    // The element's identity rather than its position in the list, so the id stays with the same
    // field when others appear or go.
    auto const id = std::to_string(element.identity);
    bool const secure = desktop->accessibility().isSecure(element);
    ui::Binding<std::string> text(
        [desktop, element, secure] {
            // The secure case returns before the state is read. Typing still goes through the
            // setter below, so a secure field can be edited without being shown.
            return secure ? std::string() : desktop->accessibility().state(element).value.value_or("");
        },
        [desktop, element](std::string typed) { desktop->editText(element, typed); });
    bool const multiLine = desktop->accessibility().state(element).role == "AXTextArea";
    // Secure comes first: a secure text area gets the one-line secure field, since the plain
    // editor is not meant for hidden text.
    auto field = secure ? ui::secureField(label, text) : multiLine ? ui::textEditor(text) : ui::textField(label, text);
    return field.id("desktop-field-" + id)
        .accessibilityLabel(label)
        .attribute([desktop, element](ui::Node& node, ui::EnvironmentValues const&) {
            node.focus.setFocused = [desktop, element](bool on) {
                // Only gaining focus is passed on; losing it on the page leaves the desktop's
                // focus as it was.
                if (on) {
                    desktop->clickInto(element);
                }
            };
        });
}

// Edits the selection as text, such as "4, 2", beside the field it belongs to. It shows positions
// only, so a secure field has one as well.
ui::View desktopSelectionEditor(SimulatedDesktop* desktop, Element element, std::string const& label)
{
    ui::Binding<std::string> selection(
        [desktop, element] { return DesktopView::selectionText(desktop->accessibility().state(element).selection); },
        [desktop, element](std::string typed) {
            // Text that does not parse changes nothing, so a half-typed "4," leaves the current
            // selection in place until the length follows.
            if (auto range = DesktopView::parseSelection(typed)) {
                desktop->select(element, *range);
            }
        });
    return ui::textField(text::sessionWording("position, longueur", "position, length"), selection)
        .id("desktop-selection-" + std::to_string(element.identity))
        .accessibilityLabel(text::sessionWording("Sélection de ", "Selection of ") + label)
        .frame(120, std::nullopt);
}

ui::View desktopApplicationSection(SimulatedDesktop* desktop, std::shared_ptr<SimulatedApplication> const& application)
{
    auto const name = desktopApplicationName(*application);
    // Compares the shared pointers, hence the same application object and not merely an equal
    // name.
    bool const frontmost = desktop->workspace().frontmostApplication() == application;
    std::vector<ui::View> rows;
    auto const pid = application->processIdentifier();
    rows.push_back(ui::row({ ui::text(name).font(ui::Font::forStyle(ui::TextStyle::headline)),
        frontmost ? ui::text(text::sessionWording("au premier plan", "in front")).id("desktop-frontmost")
                  : ui::emptyView(),
        ui::spacer(),
        ui::button(text::sessionWording("Mettre au premier plan", "Bring to front"),
            [desktop, application] { desktop->workspace().activate(application); })
            .id("desktop-front-" + std::to_string(pid))
            .disabled(frontmost) }));
    // Counts only the fields shown, across all kinds: a field followed by a text area reads "field
    // 1", then "text area 2".
    int shown = 0;
    for (auto const element : desktop->accessibility().elements(pid)) {
        if (!isDesktopTextField(desktop->accessibility().state(element))) {
            continue;
        }
        auto const label = name + " : " + desktopFieldKind(*desktop, element) + " " + std::to_string(++shown);
        rows.push_back(
            ui::row({ desktopFieldEditor(desktop, element, label), desktopSelectionEditor(desktop, element, label) }));
    }
    return ui::column(std::move(rows), ui::HAlign::leading, 4).padding(8);
}

// Held while the pointer is down on it and let go when it comes up, as a key or a button is; a press without the
// pointer (the keyboard, an assistive tool) is a tap: down, then up.
ui::View desktopHoldButton(std::string title, std::string id, bool held, std::function<void(bool)> hold)
{
    // Only the visible title gains the suffix. The accessibility label stays the same while the
    // button is held, and the state is given as its value.
    auto const shown = held ? title + text::sessionWording(" (maintenu)", " (held)") : title;
    // The click action is empty because the press and release callbacks do the work; acting here
    // too would add a second effect to each press.
    return ui::button(shown, [] {})
        .onPressingChanged(std::move(hold))
        .id(std::move(id))
        .accessibilityLabel(title)
        .selected(held)
        .accessibilityValue(
            held ? text::sessionWording("maintenu", "held") : text::sessionWording("relâché", "released"));
}

ui::View desktopInputRow(SimulatedDesktop* desktop)
{
    std::vector<ui::View> buttons;
    buttons.push_back(desktopHoldButton("Fn 🌐", "desktop-fn", desktop->isFunctionKeyHeld(),
        [desktop](bool held) { desktop->setFunctionKeyHeld(held); }));
    // Both bounds are included, which gives buttons 2 to 5.
    for (int button = DesktopView::firstShownMouseButton; button <= DesktopView::lastShownMouseButton; ++button) {
        buttons.push_back(desktopHoldButton(text::sessionWording("Bouton ", "Button ") + std::to_string(button),
            "desktop-mouse-" + std::to_string(button), desktop->isMouseButtonHeld(button),
            [desktop, button](bool held) { desktop->setMouseButtonHeld(button, held); }));
    }
    return ui::row(std::move(buttons));
}

ui::View desktopOpenedAddresses(SimulatedDesktop* desktop)
{
    std::vector<ui::View> rows;
    for (auto const& opened : desktop->workspace().openedURLs()) {
        rows.push_back(ui::text(opened.address
            + (opened.accepted ? text::sessionWording(" — ouverte", " — opened")
                               : text::sessionWording(" — refusée", " — refused"))));
    }
    if (rows.empty()) {
        return ui::emptyView();
    }
    // The heading is added only after the emptiness test, which would otherwise never find the
    // list empty.
    rows.insert(rows.begin(),
        ui::text(text::sessionWording("Adresses ouvertes", "Opened addresses"))
            .font(ui::Font::forStyle(ui::TextStyle::headline)));
    return ui::column(std::move(rows), ui::HAlign::leading, 2).id("desktop-opened");
}

} // namespace

ui::View DesktopView::body() const
{
    // The callback below keeps its own copy of the view, as it can run after this call has
    // returned.
    auto const self = *this;
    std::vector<ui::View> sections;
    for (auto const& application : desktop->workspace().applications()) {
        // A terminated application may still be in the workspace's list; it gets no section.
        if (!application->isTerminated()) {
            sections.push_back(desktopApplicationSection(desktop, application));
        }
    }
    sections.push_back(desktopInputRow(desktop));
    sections.push_back(desktopOpenedAddresses(desktop));
    // The number itself means nothing: adding one makes the state differ from before, so each
    // signal counts as a change.
    return ui::scroll(ui::column(std::move(sections), ui::HAlign::leading).padding(12))
        .onReceive(desktop->changed(), std::function<void()>([self] { self.shownChange.set(*self.shownChange + 1); }));
}

// Reads one or two non-negative numbers separated by a comma, with spaces allowed around each. "4,
// 2" gives location 4 and length 2; "7" leaves the second number at its initial 0, a caret at 7.
// Whether the range fits the field's text is not checked here.
std::optional<accessibility::Range> DesktopView::parseSelection(std::string const& text)
{
    std::int64_t numbers[2] = { 0, 0 };
    int count = 0;
    char const* cursor = text.data();
    char const* const end = text.data() + text.size();
    auto skipSpaces = [&] {
        while (cursor != end && *cursor == ' ') {
            ++cursor;
        }
    };
    for (;;) {
        skipSpaces();
        auto const [next, error] = std::from_chars(cursor, end, numbers[count]);
        // Covers an empty text, a missing number after the comma and a number too large for 64
        // bits, all reported by from_chars, which also accepts a minus sign; hence the separate
        // test for negatives.
        if (error != std::errc() || numbers[count] < 0) {
            return std::nullopt;
        }
        cursor = next;
        ++count;
        skipSpaces();
        if (cursor == end) {
            return accessibility::Range { numbers[0], numbers[1] };
        }
        // Refusing a comma after the second number rejects "1, 2, 3" and also keeps the index
        // within the two-element array on the next turn.
        if (*cursor != ',' || count == 2) {
            return std::nullopt;
        }
        ++cursor;
    }
}

// Writes the form parseSelection() reads, so a shown selection can be typed back unchanged. A
// caret is written in full, as "7, 0".
std::string DesktopView::selectionText(accessibility::Range range)
{
    return std::to_string(range.location) + ", " + std::to_string(range.length);
}

} // namespace lumora::appkit
