// SPDX-License-Identifier: Apache-2.0
#include "imfilter/host/html_page.h"

#include "imfilter/host/html_renderer.h"
#include "imfilter/host/unicode_text.h"

namespace imfilter::host {

// Builds the opening of an HTML page, from the doctype to the end of the head; the caller goes on
// with the body. Title and generator are UTF-8 and are escaped here, but maxWidth and styleSheet
// go in as they are, so both must be valid CSS.
std::string HtmlPageHead(std::string_view title, std::string_view generator,
                         std::string_view maxWidth, std::string_view styleSheet) {
  std::string head =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  if (!generator.empty()) {
    head += "<meta name=\"generator\" content=\"" + EscapeHtml(DecodeUtf8(generator)) + "\">\n";
  }
  head += "<title>" + EscapeHtml(DecodeUtf8(title)) + "</title>\n<style>";
  head +=
      ":root{color-scheme:light}"
      "html{-webkit-text-size-adjust:100%;text-size-adjust:100%}"
      "body{margin:0 auto;max-width:";
  head += maxWidth;
  head +=
      ";padding:1rem;color:#000;background:#fff;"
      "font:1rem/1.5 system-ui,-apple-system,\"Segoe UI\",Roboto,Arial,sans-serif;"
      "overflow-wrap:anywhere}";
  // Placed after the base rules, so that at equal specificity the caller's rule wins, as a print
  // rule lifting the body's max-width needs.
  head += styleSheet;
  head += "</style>\n</head>\n";
  return head;
}

}  // namespace imfilter::host
