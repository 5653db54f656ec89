/*
 * Builds the script that turns a page's document into text for the quote-depth walk. The script
 * counts the nodes first, then walks them in document order with its own stack, pushing children
 * last to first so that they come off first to last. Each node yields a kind letter, its parent,
 * its text length and its text. The answer opens with the start and end of the range, each a node
 * index and an offset.
 */
#include "PlugIns/ZWebKit/view/ZWKQuoteTreeScript.h"

#include "ZAppKit/text/ZQuoteNodeTree.h"

namespace zwk {

namespace {

// Elements not shown keep their place among their siblings (so that child
// offsets still count right) but hand over nothing of what they hold.
const char *const script = R"JS(
(function (selectionOnly, maxNodes, maxDepth) {
  var range = null;
  if (selectionOnly) {
    var selection = window.getSelection();
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return '?';
    range = selection.getRangeAt(0);
  }
  // Counted first without styles, which cost far more than the count.
  var counted = 0;
  var pending = [[document, 0]];
  while (pending.length) {
    var top = pending.pop();
    if (++counted > maxNodes) return '!more than ' + maxNodes + ' nodes';
    if (top[1] > maxDepth) return '!deeper than ' + maxDepth + ' levels';
    for (var c = top[0].firstChild; c; c = c.nextSibling) pending.push([c, top[1] + 1]);
  }
  var out = [];
  var indexes = new Map();
  var count = 0;
  var stack = [[document, 0, false, 0]];
  while (stack.length) {
    var entry = stack.pop();
    var node = entry[0], parent = entry[1], pre = entry[2], depth = entry[3];
    if (count >= maxNodes) return '!more than ' + maxNodes + ' nodes';
    if (depth > maxDepth) return '!deeper than ' + maxDepth + ' levels';
    var kind = 'O', text = '', descend = false;
    if (node.nodeType === 1) {
      var style = window.getComputedStyle(node);
      var display = style ? style.display : 'inline';
      pre = style ? /^(pre|break-spaces)/.test(style.whiteSpace) : pre;
      if (display === 'none') kind = 'E';
      else if (node.nodeName.toUpperCase() === 'BLOCKQUOTE') { kind = 'Q'; descend = true; }
      else if (node.nodeName.toUpperCase() === 'BR') kind = 'R';
      else { kind = (display.indexOf('inline') === 0 || display === 'contents') ? 'E' : 'B'; descend = true; }
    } else if (node.nodeType === 9 || node.nodeType === 11) {
      kind = 'E'; descend = true;
    } else if (node.nodeType === 3 || node.nodeType === 4) {
      kind = pre ? 'P' : 'T'; text = node.data;
    }
    indexes.set(node, count);
    out.push(kind + parent + ',' + text.length + ':' + text);
    ++count;
    if (!descend) continue;
    for (var child = node.lastChild; child; child = child.previousSibling)
      stack.push([child, count, pre, depth + 1]);
  }
  var start = '0,0', end = '0,' + document.childNodes.length;
  if (range) {
    if (!indexes.has(range.startContainer) || !indexes.has(range.endContainer)) return '?';
    start = indexes.get(range.startContainer) + ',' + range.startOffset;
    end = indexes.get(range.endContainer) + ',' + range.endOffset;
  }
  return start + ',' + end + ';' + out.join('');
})(%1, %2, %3)
)JS";

} // namespace

QString quoteTreeScript(ZWKQuoteTreeRange range)
{
    // The arguments fill %1 to %3 in order: selection or not, node bound, depth bound. In the
    // answer a parent is written as its index plus one, while the range uses plain indexes. With
    // html, head, body and a p holding Hi, the document is 0 and the p is 4, so the text is
    // written T5,2:Hi; the document itself has parent 0.
    return QString::fromLatin1(script)
        .arg(range == ZWKQuoteTreeRange::Selection ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(zak::ZQuoteNodeTree::maxNodes)
        .arg(zak::ZQuoteNodeTree::maxDepth);
}

} // namespace zwk
