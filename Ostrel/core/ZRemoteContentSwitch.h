#pragma once
// The switch that lets the HTML text import fetch remote resources (images,
// style sheets) of a message. Off until the viewer settings turn it on, with
// their "load remote content" choice, when they are made and whenever that
// choice changes. Any thread.

bool ZHTMLImportFetchesRemoteURLs();
void ZSetHTMLImportFetchesRemoteURLs(bool fetches);
