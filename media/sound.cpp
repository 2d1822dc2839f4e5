// Sound effects and songs on the mixer: the sound and song tables, the channel
// records and their speed effect, the audio device, and the runtime functions.
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "formats/formats.h"
#include "library/common.h"
#include "library/library.h"
#include "library/resources.h"
#include "media/media.h"
#include "vm/memmap.h"
#include "vm/vm.h"

namespace kemdx::media {

SoundState snd;

namespace {

using vm::args;
using vm::result;

// Bytes of one sample frame: a 16-bit sample for each output channel.
int frame_bytes() { return 2 * snd.out_channels; }

Mix_Chunk* chunk_of(int n) {
    if (n < 0 || n >= max_sounds || !snd.sonido[n].used) return nullptr;
    return static_cast<Mix_Chunk*>(snd.sonido[n].chunk);
}

// A chunk decoded from bytes in memory. The stream is closed here rather than
// by the mixer, which leaves it open when no decoder takes the data.
Mix_Chunk* load_chunk(const std::uint8_t* data, std::size_t length) {
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(length));
    if (!rw) return nullptr;
    Mix_Chunk* chunk = Mix_LoadWAV_RW(rw, 0);
    SDL_RWclose(rw);
    return chunk;
}

bool valid_channel(int ch) { return snd.open && ch >= 0 && ch < max_channels; }

// The effect on one channel: replaces the block the mixer made from the chunk
// with the chunk read at the channel's speed from the channel's position.
void freq_effect(int, void* stream, int len, void* udata) {
    auto* c = static_cast<Channel*>(udata);
    auto* out = static_cast<std::int16_t*>(stream);
    const int fb = frame_bytes();
    std::int64_t frames = len / fb;
    if (c->ended.load(std::memory_order_relaxed)) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
        return;
    }
    std::int64_t pos = c->position.load(std::memory_order_relaxed);
    bool ran_out = speed_effect(c->samples, c->frames, snd.out_channels, c->speed.load(std::memory_order_relaxed),
                                &pos, out, frames);
    std::memset(static_cast<std::uint8_t*>(stream) + frames * fb, 0, static_cast<std::size_t>(len - frames * fb));
    if (ran_out) {
        if (c->loop == 1) {
            pos = 0;  // starts again with the next block
        } else {
            // Halting from inside the mixer would free the effect being run; the
            // game thread halts the channel when it next looks at it.
            c->ended.store(true, std::memory_order_relaxed);
        }
    }
    c->position.store(pos, std::memory_order_relaxed);
}

// A channel the game may take: not playing, or playing a sound that has ended.
bool channel_free(int ch) {
    if (!Mix_Playing(ch)) return true;
    if (!snd.channels[ch].ended.load(std::memory_order_relaxed)) return false;
    Mix_HaltChannel(ch);
    return true;
}

// Frees every sound and song. The channel records stay as the last `sound`
// left them: each is filled whole again before its channel plays.
void free_all() {
    if (snd.open) {
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
    }
    for (int n = 0; n < max_sounds; n++) UnloadSound(n);
    for (int n = 0; n < max_songs; n++) UnloadSong(n);
}

}  // namespace

bool speed_effect(const std::int16_t* src, std::int64_t src_frames, int channels, std::int32_t speed,
                  std::int64_t* position, std::int16_t* out, std::int64_t out_frames) {
    const float step = static_cast<float>(std::clamp(speed, 0, speed_max)) / 256.0f;
    const std::int64_t pos = *position;
    const std::size_t fs = static_cast<std::size_t>(channels) * sizeof(std::int16_t);
    float t = 0;
    std::int64_t i = 0;
    if (src && pos >= 0)
        for (; i < out_frames && pos + static_cast<std::int64_t>(t) < src_frames; i++, t += step)
            std::memcpy(out + i * channels, src + (pos + static_cast<std::int64_t>(t)) * channels, fs);
    if (i < out_frames) std::memset(out + i * channels, 0, static_cast<std::size_t>(out_frames - i) * fs);
    *position = pos + static_cast<std::int64_t>(t);
    return *position >= src_frames;
}

bool is_wav(const std::uint8_t* data, std::size_t length) {
    return length >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
}

bool wav_chunks_fit(const std::uint8_t* data, std::size_t length, std::uint8_t* fix) {
    // The chunks follow "RIFF", its size and "WAVE", or a bare "WAVE" (the mixer takes both).
    std::uint64_t at;
    if (is_wav(data, length))
        at = 12;
    else if (length >= 4 && std::memcmp(data, "WAVE", 4) == 0)
        at = 4;
    else
        return true;
    bool fit = true;
    while (at + 8 <= length) {
        const std::uint64_t claim = static_cast<std::uint32_t>(formats::rd32(data + at + 4));
        const std::uint64_t room = length - at - 8;
        if (claim > room) {  // then room < 2^32
            fit = false;
            if (fix) formats::wr32(fix + at + 4, static_cast<std::int32_t>(room));
            break;  // that chunk now runs to the end of the file
        }
        at += 8 + claim + (claim & 1);  // chunks start at even offsets
    }
    return fit;
}

bool flac_metadata_whole(const std::uint8_t* data, std::size_t length) {
    if (length < 4 || std::memcmp(data, "fLaC", 4) != 0) return true;
    std::uint64_t at = 4;
    for (;;) {
        if (at + 4 > length) return false;
        const std::uint8_t head = data[at];  // last-block flag, then the type
        const std::uint64_t size = static_cast<std::uint64_t>(data[at + 1]) << 16 |
                                   static_cast<std::uint64_t>(data[at + 2]) << 8 | data[at + 3];
        if ((head & 0x7F) == 127) return false;  // the type no block may have
        // The stream information comes first and once (the mixer makes a
        // stream for each one it meets and keeps only the last).
        if (((head & 0x7F) == 0) != (at == 4)) return false;
        at += 4 + size;
        if (at > length) return false;
        if (head & 0x80) return true;
    }
}

std::vector<std::uint8_t> pcm_to_wav(const std::uint8_t* data, std::size_t length) {
    return formats::make_wav(1, pcm_rate, 8, data, length);
}

// At the end of the process: every channel and song stopped and freed, so the
// device's thread, still running until the process ends, mixes only silence
// and calls nothing of the player's. The device is not closed: closing waits
// for that thread to finish the block it is in, and the system closes it with
// the process anyway.
static void silence_at_exit() { close_sound(); }

void InitSound() {
    free_all();
    for (Channel& c : snd.channels) {
        c.speed = speed_normal;
        c.volume = 0;
        c.sound = -1;
        c.position = 0;
        c.ended = false;
        c.samples = nullptr;
        c.frames = 0;
        c.loop = 0;
    }
    EndFli();
    if (snd.open) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "Unable to initialize audio: %s\n", SDL_GetError());
        return;
    }
    Mix_Init(MIX_INIT_FLAC | MIX_INIT_MOD | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_MID | MIX_INIT_OPUS);
    if (Mix_OpenAudio(audio_rate, AUDIO_S16LSB, audio_channels, audio_buffer) != 0) {
        std::fprintf(stderr, "Unable to initialize audio: %s\n", SDL_GetError());
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    int freq = 0, chans = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&freq, &format, &chans);
    snd.out_channels = chans > 0 ? chans : audio_channels;
    Mix_AllocateChannels(max_channels);
    snd.open = true;
    // Closing the device takes a mixing block's time, so it stays open from run
    // to run in one process and is left to the system when the process ends.
    static bool registered = false;
    if (!registered) registered = std::atexit(silence_at_exit) == 0;
}

void close_sound() {
    free_all();
    EndFli();
}

void close_audio_device() {
    close_sound();
    if (!snd.open) return;
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    snd.open = false;
}

int LoadSound(const std::uint8_t* data, std::size_t length, int loop) {
    if (!snd.open || !data || length == 0) return -1;
    int n = 0;
    while (n < max_sounds && snd.sonido[n].used) n++;
    if (n == max_sounds) return -1;
    std::vector<std::uint8_t> fitted;
    if (!wav_chunks_fit(data, length)) {
        try {
            fitted.assign(data, data + length);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        wav_chunks_fit(data, length, fitted.data());
        data = fitted.data();
    }
    Mix_Chunk* chunk = flac_metadata_whole(data, length) ? load_chunk(data, std::min<std::size_t>(length, INT32_MAX)) : nullptr;
    if (!chunk && !is_wav(data, length)) {
        // Not a format the mixer knows: raw 8-bit PCM, wrapped as a WAV in memory.
        std::vector<std::uint8_t> wav;
        try {
            wav = pcm_to_wav(data, length);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        if (wav.size() <= INT32_MAX)
            chunk = load_chunk(wav.data(), wav.size());
    }
    if (!chunk) return -1;
    if (chunk->alen < static_cast<Uint32>(frame_bytes())) {  // nothing to play
        Mix_FreeChunk(chunk);
        return -1;
    }
    snd.sonido[n].used = true;
    snd.sonido[n].chunk = chunk;
    snd.sonido[n].loop = static_cast<std::uint8_t>(loop);
    return n;
}

void UnloadSound(int n) {
    Mix_Chunk* chunk = chunk_of(n);
    if (chunk) Mix_FreeChunk(chunk);  // halts the channels that play it
    if (n >= 0 && n < max_sounds) snd.sonido[n] = Sound{};
}

const std::int16_t* sound_samples(int n, std::int64_t* frames) {
    Mix_Chunk* chunk = chunk_of(n);
    *frames = chunk ? chunk->alen / frame_bytes() : 0;
    return chunk ? reinterpret_cast<const std::int16_t*>(chunk->abuf) : nullptr;
}

int KemPlaySound(int n, int volume, int speed) {
    Mix_Chunk* chunk = chunk_of(n);
    if (!snd.open || !chunk) return 0;
    int ch = 0;
    while (ch < max_channels && !channel_free(ch)) ch++;
    if (ch == max_channels) return 0;
    // The record is whole before the channel starts, so the audio thread never
    // sees half of it.
    Channel& c = snd.channels[ch];
    c.speed = speed;
    c.volume = volume;
    c.position = 0;
    c.sound = n;
    c.channel = ch;
    c.samples = reinterpret_cast<const std::int16_t*>(chunk->abuf);
    c.frames = chunk->alen / frame_bytes();
    c.loop = snd.sonido[n].loop;
    c.ended = false;
    Mix_UnregisterAllEffects(ch);
    if (!Mix_RegisterEffect(ch, freq_effect, nullptr, &c)) return 0;
    Mix_Volume(ch, volume / 2);
    // Endless on the mixer's side: the effect decides when the sound ends.
    if (Mix_PlayChannelTimed(ch, chunk, -1, -1) < 0) {
        Mix_UnregisterAllEffects(ch);
        return 0;
    }
    return ch;
}

void StopSound(int channel) {
    if (valid_channel(channel) && Mix_Playing(channel)) Mix_HaltChannel(channel);
}

void ChangeSound(int channel, int volume, int speed) {
    if (!valid_channel(channel)) return;
    snd.channels[channel].speed.store(speed, std::memory_order_relaxed);
    snd.channels[channel].volume = volume;
    Mix_Volume(channel, volume / 2);
}

int IsPlayingSound(int channel) {
    if (!valid_channel(channel)) return 0;
    return channel_free(channel) ? 0 : 1;
}

int LoadSong(const std::uint8_t* data, std::size_t length, int loop) {
    if (!snd.open || !data || length == 0 || length > INT32_MAX) return -1;
    int n = 0;
    while (n < max_songs && snd.cancion[n].music) n++;
    if (n == max_songs) return -1;
    Song& s = snd.cancion[n];
    try {
        s.data.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        s = Song{};
        return -1;
    }
    // The music object reads from the slot's own copy for as long as it lives.
    Mix_Music* music = Mix_LoadMUS_RW(SDL_RWFromConstMem(s.data.data(), static_cast<int>(length)), 1);
    if (!music) {
        s = Song{};
        return -1;
    }
    s.music = music;
    s.loop = static_cast<std::uint8_t>(loop);
    return n;
}

int PlaySong(int n) {
    if (n < 0 || n >= max_songs || !snd.cancion[n].music) return -1;
    Mix_HaltMusic();
    Mix_PlayMusic(static_cast<Mix_Music*>(snd.cancion[n].music), snd.cancion[n].loop ? -1 : 0);
    return 1;
}

void StopSong() {
    if (snd.open) Mix_HaltMusic();
}

void UnloadSong(int n) {
    if (n < 0 || n >= max_songs || !snd.cancion[n].music) return;
    Mix_FreeMusic(static_cast<Mix_Music*>(snd.cancion[n].music));  // halts it when it plays
    snd.cancion[n] = Song{};
}

int IsPlayingSong() { return snd.open && Mix_PlayingMusic() ? 1 : 0; }

// --- runtime functions ---

namespace {

// Reads a sound or song file (pack first, then the file lookup). On failure
// raises the error that fits and returns the call's failure result: -1 for a
// missing file, 0 after errors 100 and 200.
bool read_media_file(std::int32_t name_arg, std::vector<std::uint8_t>* out, int not_found, std::int32_t* failure) {
    std::string name = library::arg_name(name_arg);
    library::Got got = library::read_resource(name, out);
    library::store_name(name_arg, name);
    switch (got) {
        case library::Got::ok: return true;
        case library::Got::not_found: vm::e(not_found); *failure = -1; return false;
        case library::Got::pack_failed:
        case library::Got::no_memory: vm::e(err::no_memory); *failure = 0; return false;
        case library::Got::empty_in_pack: vm::e(err::empty_in_pack); *failure = 0; return false;
    }
    return false;
}

std::int32_t volume_arg(std::int32_t v) { return std::clamp(v, 0, volume_max); }
std::int32_t speed_arg(std::int32_t v) { return std::max(v, speed_min); }

}  // namespace

void fn_load_pcm_wav() {
    std::int32_t* a = args(2);
    std::vector<std::uint8_t> data;
    std::int32_t failure = -1;
    if (!read_media_file(a[0], &data, err::pcm_not_found, &failure)) return result(2, failure);
    std::int32_t n = LoadSound(data.data(), data.size(), a[1]);
    library::credit_load_time();
    result(2, n);
}

void fn_unload_pcm_wav() {
    std::int32_t n = args(1)[0];
    UnloadSound(n);
    result(1, n);
}

void fn_sound() {
    std::int32_t* a = args(3);
    result(3, KemPlaySound(a[0], volume_arg(a[1]), speed_arg(a[2])));
}

void fn_stop_sound() {
    StopSound(args(1)[0]);
    result(1, 0);
}

void fn_change_sound() {
    std::int32_t* a = args(3);
    std::int32_t ch = a[0];
    ChangeSound(ch, volume_arg(a[1]), speed_arg(a[2]));
    result(3, ch);
}

void fn_change_channel() {
    // Volume and panning are limited and kept nowhere: channels play at the
    // volume of sound/change_sound, centred.
    std::int32_t* a = args(3);
    a[1] = volume_arg(a[1]);
    a[2] = std::clamp(a[2], 0, panning_max);
    result(3, a[0]);
}

void fn_is_playing_sound() { result(1, IsPlayingSound(args(1)[0])); }

void fn_reset_sound() { result(0, 0); }

void fn_set_volume() {
    for (int w : {5, 6, 7}) {  // master_volume, sound_volume, cd_volume
        std::int32_t& v = vm::vm.mem[mm::setup + w];
        v = std::clamp(v, 0, setup_volume_max);
    }
    result(0, 0);
}

void fn_load_song() {
    std::int32_t* a = args(2);
    std::vector<std::uint8_t> data;
    std::int32_t failure = -1;
    if (!read_media_file(a[0], &data, err::song_not_found, &failure)) return result(2, failure);
    std::int32_t n = LoadSong(data.data(), data.size(), a[1]);
    library::credit_load_time();
    result(2, n);
}

void fn_unload_song() {
    std::int32_t n = args(1)[0];
    UnloadSong(n);
    result(1, n);
}

void fn_song() {
    std::int32_t n = args(1)[0];
    PlaySong(n);
    result(1, n);
}

void fn_stop_song() {
    StopSong();
    result(0, 0);
}

// Song positions are not tracked: setting one does nothing, reading gives 0.
void fn_set_song_pos() { result(1, args(1)[0]); }
void fn_get_song_pos() { result(0, 0); }
void fn_get_song_line() { result(0, 0); }

void fn_is_playing_song() { result(0, IsPlayingSong()); }

// There is no CD drive support: these only give their results.
void fn_play_cd() { result(2, args(2)[0]); }
void fn_stop_cd() { result(0, 0); }
void fn_is_playing_cd() { result(0, 0); }

}  // namespace kemdx::media
