// Sound effects, songs and FLI/FLC animations: the sound table, the channel
// records with their speed effect, the song table, the animation being played,
// and the runtime functions over them. SDL types stay in media/*.cpp.
//
// Everything lives in two instances, `snd` and `fli`; InitSound() puts both
// back to their start state (freeing what a previous run left) and opens the
// audio device; close_sound() stops and frees everything at the end of a run.
#pragma once
#include "vm/errors.h"
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "formats/flic.h"

namespace kemdx::media {

// Capacities. Programs hold sound and song numbers 0..127 and expect the
// 129th load to fail; 64 channels (the channel table's room) let that many
// sounds play at once.
inline constexpr int max_sounds = 128;
inline constexpr int max_songs = 128;
inline constexpr int max_channels = 64;

// Device set-up.
inline constexpr int audio_rate = 44100;
inline constexpr int audio_channels = 2;
inline constexpr int audio_buffer = 1024;  // sample frames per block
inline constexpr int pcm_rate = 11025;     // raw PCM: unsigned 8-bit mono at this rate

// The sound's own speed in the channel records; speeds are kept within [min, max].
inline constexpr std::int32_t speed_normal = 256, speed_min = 8, speed_max = 1024;
inline constexpr std::int32_t volume_max = 511;
inline constexpr std::int32_t panning_max = 255;
inline constexpr std::int32_t setup_volume_max = 15;  // master, sound and cd volume words

// Error numbers the programs know these failures by (besides library::err's
// no_memory and empty_in_pack, which loading raises too).

struct Sound {
    bool used = false;
    void* chunk = nullptr;   // Mix_Chunk
    std::uint8_t loop = 0;   // 1: starts again when it ends
};

// One mixer channel's playback. The audio thread reads and writes it while the
// game thread changes the speed, so the shared words are atomics.
struct Channel {
    std::atomic<std::int32_t> speed{speed_normal};
    std::atomic<std::int32_t> volume{0};
    std::atomic<std::int32_t> sound{-1};
    std::atomic<std::int64_t> position{0};   // sample frames from the start of the sound
    std::atomic<bool> ended{false};          // a sound that does not loop has run out
    std::int32_t channel = 0;
    // Set before the channel starts; the audio thread only reads them.
    const std::int16_t* samples = nullptr;
    std::int64_t frames = 0;                 // sample frames of the sound
    std::uint8_t loop = 0;
};

struct Song {
    std::vector<std::uint8_t> data;  // the song file; the music object reads from it
    void* music = nullptr;           // Mix_Music; null: slot free
    std::uint8_t loop = 0;
};

struct SoundState {
    bool open = false;               // the audio device is open
    int out_channels = audio_channels;  // samples per frame the device mixes
    Sound sonido[max_sounds];
    Channel channels[max_channels];
    Song cancion[max_songs];
};

extern SoundState snd;

// --- sound layer ---

// Start of a run: frees every sound and song, clears the tables and the
// animation, then opens the audio device (44100 Hz, signed 16-bit, stereo,
// 1024-frame blocks) unless it is open. Without a device the game runs on silently.
void InitSound();
// End of a run: stops and frees every sound, song and the animation. The
// device stays open for a next run in the same process, and at the end of the
// process is left for the system to close (closing waits for the device's
// thread to finish a block).
void close_sound();
// Closes the audio device too, waiting for its thread (tests that change driver).
void close_audio_device();

// A WAV (or any sample format the mixer reads) or raw 8-bit PCM; sound number or -1.
int LoadSound(const std::uint8_t* data, std::size_t length, int loop);
void UnloadSound(int n);
// Sound n as the device plays it (frames of out_channels 16-bit samples); null when not loaded.
const std::int16_t* sound_samples(int n, std::int64_t* frames);
// Plays sound n on a free channel; the channel number, or 0 when nothing could be played.
int KemPlaySound(int n, int volume, int speed);
void StopSound(int channel);
void ChangeSound(int channel, int volume, int speed);
int IsPlayingSound(int channel);
int LoadSong(const std::uint8_t* data, std::size_t length, int loop);
int PlaySong(int n);
void StopSong();
void UnloadSong(int n);
int IsPlayingSong();

// Raw PCM as a WAV in memory: the 44-byte header, then the samples unchanged.
std::vector<std::uint8_t> pcm_to_wav(const std::uint8_t* data, std::size_t length);
bool is_wav(const std::uint8_t* data, std::size_t length);
// True when every chunk of a WAV file (RIFF WAVE, or a bare "WAVE" and its
// chunks) claims no more bytes than follow it, and for bytes of any other kind.
// Given `fix` (a copy of the file), writes there each claim cut to what
// does follow: the mixer makes room for a chunk's claimed size before reading
// it (up to 4 GiB for a file of a few hundred bytes), then plays what it finds.
bool wav_chunks_fit(const std::uint8_t* data, std::size_t length, std::uint8_t* fix = nullptr);
// False for a FLAC file whose metadata blocks run past its end, include the
// type no block may have, or do not hold one stream-information block, first;
// true for other bytes. The mixer's decoder gives up
// on such a file but keeps what it made for it (some 200 KiB each time): its
// bytes go straight to the raw PCM wrap, where the mixer's refusal sends them.
bool flac_metadata_whole(const std::uint8_t* data, std::size_t length);

// The speed effect on one block: fills all out_frames frames of `out` (each of
// `channels` samples, kept together) from `src` (src_frames frames) starting
// at frame *position, stepping speed / 256 frames per output frame (speed kept
// to 0..1024). Frames past the end of the source are silent. Moves *position
// on and returns true when the source ran out during this block.
bool speed_effect(const std::int16_t* src, std::int64_t src_frames, int channels, std::int32_t speed,
                  std::int64_t* position, std::int16_t* out, std::int64_t out_frames);

// --- FLI/FLC animation ---

struct Fli {
    std::FILE* file = nullptr;        // null: no animation open
    std::int64_t file_size = 0;
    std::vector<std::uint8_t> buf;    // the frame being decoded, then the next frame's header
    formats::FlicHeader header;
    std::uint8_t next[formats::flic_frame_header_bytes] = {};
    bool has_next = false;            // `next` holds a whole frame header
    std::int32_t counter = 0;         // frames shown so far
    std::int32_t x = 0, y = 0;        // where the animation's top-left lands on the background
    formats::FlicPalette palette;
};

extern Fli fli;

// Opens an animation file (already found); the frame count, or -1 when it is no FLI/FLC.
int StartFLI(std::FILE* f, std::int32_t x, std::int32_t y);
// Decodes the next frame into the background; its number, or 0 at the end.
int Nextframe();
void EndFli();

// --- runtime functions ---
void fn_load_pcm_wav();
void fn_unload_pcm_wav();
void fn_sound();
void fn_stop_sound();
void fn_change_sound();
void fn_change_channel();
void fn_is_playing_sound();
void fn_reset_sound();
void fn_set_volume();
void fn_load_song();
void fn_unload_song();
void fn_song();
void fn_stop_song();
void fn_set_song_pos();
void fn_get_song_pos();
void fn_get_song_line();
void fn_is_playing_song();
void fn_play_cd();
void fn_stop_cd();
void fn_is_playing_cd();
void fn_start_fli();
void fn_frame_fli();
void fn_end_fli();
void fn_reset_fli();

}  // namespace kemdx::media
