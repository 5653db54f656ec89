#pragma once
// Where the new-mail notices end up beside the application icon: sounds and
// requests for the user's attention. The program's outputs play a sound of
// the freedesktop sound theme (or of the program's resources) with the
// desktop's sound player, and ask for attention through the window system
// (QApplication::alert); tests install recording ones. Main thread only.

#include <QString>
#include <memory>

class ZSoundPlayer {
public:
    virtual ~ZSoundPlayer();
    static std::shared_ptr<ZSoundPlayer> sharedPlayer();
    // Null restores the program's player.
    static void setSharedPlayer(std::shared_ptr<ZSoundPlayer> player);

    // The sound of that name ("Glass", "message-new-email"); a beep when it
    // cannot be found or played.
    virtual void playSoundNamed(const QString &name);
    // The file of the sound, or null: the program's resources first, then
    // the "sounds" folders of the XDG data folders and their themes.
    static QString pathForSoundNamed(const QString &name);
};

class ZAttentionRequester {
public:
    virtual ~ZAttentionRequester();
    static std::shared_ptr<ZAttentionRequester> sharedRequester();
    // Null restores the program's requester.
    static void setSharedRequester(std::shared_ptr<ZAttentionRequester> requester);

    // Critical: until the application becomes active; else briefly. Answers
    // a request number of 0 or more.
    virtual qint64 requestUserAttention(bool critical);
    // The window system cannot withdraw a request: the program's requester
    // only forgets it (activating the application ends it).
    virtual void cancelUserAttentionRequest(qint64 request);

private:
    qint64 m_next = 0;
};
