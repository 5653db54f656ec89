#pragma once
// The problems met while one header text is decoded, logged as one line when
// it is done: a subject of thousands of bad words costs one line, not one
// line (and one exception) a word. Used by one decoding call at a time.

#include <QString>

namespace zm {

class ZHeaderTextProblems {
public:
    ZHeaderTextProblems() = default;
    ZHeaderTextProblems(const ZHeaderTextProblems &) = delete;
    ZHeaderTextProblems &operator=(const ZHeaderTextProblems &) = delete;
    ~ZHeaderTextProblems();
    // makeLine gives the line; it is called for the first problem only.
    template <typename MakeLine> void add(MakeLine makeLine)
    {
        if (m_first.isNull())
            m_first = makeLine();
        else
            ++m_more;
    }

private:
    QString m_first;
    qint64 m_more = 0;
};

} // namespace zm
