#include "platform/loginitem/PropertyList.hpp"

#include <algorithm>
#include <cstddef>

#include "platform/loginitem/LoginItemError.hpp"

namespace lumora::loginitem {
namespace {

// Length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t sequenceLength(std::string_view text, std::size_t at)
{
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    auto const lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void appendEscaped(std::string& out, std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        auto const length = sequenceLength(text, at);
        if (length == 0) {
            throw LoginItemError(
                LoginItemError::Kind::invalidPropertyList, "text that is not UTF-8 at byte " + std::to_string(at));
        }
        auto const c = text[at];
        if (length == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            throw LoginItemError(LoginItemError::Kind::invalidPropertyList,
                "control character " + std::to_string(static_cast<int>(c)) + " at byte " + std::to_string(at));
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.append(text.substr(at, length));
        }
        at += length;
    }
}

void appendElement(std::string& out, int depth, std::string_view tag, std::string_view text)
{
    out.append(static_cast<std::size_t>(depth), '\t');
    out += '<';
    out += tag;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += tag;
    out += ">\n";
}

void appendValue(std::string& out, PropertyList const& node, int depth);

void appendDictionary(std::string& out, PropertyList::Dictionary const& entries, int depth)
{
    std::vector<std::pair<std::string, PropertyList> const*> sorted;
    for (auto const& entry : entries) {
        sorted.push_back(&entry);
    }
    std::sort(sorted.begin(), sorted.end(), [](auto const* a, auto const* b) { return a->first < b->first; });
    auto const repeated = std::adjacent_find(
        sorted.begin(), sorted.end(), [](auto const* a, auto const* b) { return a->first == b->first; });
    if (repeated != sorted.end()) {
        throw LoginItemError(LoginItemError::Kind::invalidPropertyList, "key repeated: " + (*repeated)->first);
    }
    auto const indent = std::string(static_cast<std::size_t>(depth), '\t');
    if (sorted.empty()) {
        out += indent + "<dict/>\n";
        return;
    }
    out += indent + "<dict>\n";
    for (auto const* entry : sorted) {
        appendElement(out, depth + 1, "key", entry->first);
        appendValue(out, entry->second, depth + 1);
    }
    out += indent + "</dict>\n";
}

void appendArray(std::string& out, PropertyList::Array const& items, int depth)
{
    auto const indent = std::string(static_cast<std::size_t>(depth), '\t');
    if (items.empty()) {
        out += indent + "<array/>\n";
        return;
    }
    out += indent + "<array>\n";
    for (auto const& item : items) {
        appendValue(out, item, depth + 1);
    }
    out += indent + "</array>\n";
}

void appendValue(std::string& out, PropertyList const& node, int depth)
{
    if (auto const* flag = std::get_if<bool>(&node.value)) {
        out.append(static_cast<std::size_t>(depth), '\t');
        out += *flag ? "<true/>\n" : "<false/>\n";
    } else if (auto const* number = std::get_if<std::int64_t>(&node.value)) {
        appendElement(out, depth, "integer", std::to_string(*number));
    } else if (auto const* text = std::get_if<std::string>(&node.value)) {
        appendElement(out, depth, "string", *text);
    } else if (auto const* items = std::get_if<PropertyList::Array>(&node.value)) {
        appendArray(out, *items, depth);
    } else {
        appendDictionary(out, std::get<PropertyList::Dictionary>(node.value), depth);
    }
}

} // namespace

std::string xmlPropertyList(PropertyList const& root)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    appendValue(out, root, 0);
    out += "</plist>\n";
    return out;
}

} // namespace lumora::loginitem
