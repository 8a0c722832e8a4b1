/*
 * Keeps the XML declaration and the namespace and relationship URIs as compile-time strings, so a
 * writer can build a part by joining text. Readers compare these URIs character by character as
 * opaque names, so one changed letter or slash makes the elements or links that use it
 * unrecognisable.
 */
#pragma once

// Identifiers of Office Open XML (transitional) written by the office package writers.

#include <string>

namespace plumara_core::ooxml {

inline constexpr const char *DECLARACION =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
inline constexpr const char *NS_W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char *NS_R =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char *NS_WP =
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr const char *NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char *NS_PIC = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr const char *NS_X = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char *NS_P = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr const char *NS_CT = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char *NS_PR = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char *NS_CP =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr const char *NS_EP =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr const char *NS_DC = "http://purl.org/dc/elements/1.1/";
inline constexpr const char *NS_DCTERMS = "http://purl.org/dc/terms/";
inline constexpr const char *NS_XSI = "http://www.w3.org/2001/XMLSchema-instance";
// Starts from the package relationships namespace and not from NS_R, so rel() cannot build it and
// it is stored whole.
inline constexpr const char *REL_CORE =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr const char *URI_WORD_COMPAT = "http://schemas.microsoft.com/office/word";

// The officeDocument relationship type `tipo`.
inline std::string rel(const char *tipo) {
    // The std::string comes first because two char pointers cannot be joined with +. With "slide"
    // the result is NS_R followed by "/slide"; the slash is added here, so tipo must not bring
    // one.
    return std::string(NS_R) + "/" + tipo;
}

} // namespace plumara_core::ooxml
