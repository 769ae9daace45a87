#pragma once
// A plain GL program from vertex and fragment source, for the references drawn with GL directly.
#include <epoxy/gl.h>

#include <utility>

inline GLuint LinkGlProgram(const char* vertex, const char* fragment) {
    const GLuint program = glCreateProgram();
    for (auto [kind, text] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}
