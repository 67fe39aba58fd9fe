// Runs a program with the device model preloaded: for tests and benchmarks of the tool.
#ifndef ZVO_MODEL_RUN_H
#define ZVO_MODEL_RUN_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char **environ;

// Starts program as "argv0 args..." with this process's environment less its ZVO_MODEL_*
// and LD_PRELOAD settings, then LD_PRELOAD=model, then env. Standard output and error go
// to outPath and errPath (created or emptied); an empty path leaves the stream as it is.
inline pid_t zvoSpawnWithModel(const char *program, const char *argv0, const char *model,
                               const std::vector<std::string> &args, const std::vector<std::string> &env,
                               const std::string &outPath, const std::string &errPath = "")
{
	std::vector<std::string> envs;
	for (char **e = environ; *e; ++e)
		if (strncmp(*e, "ZVO_MODEL_", 10) != 0 && strncmp(*e, "LD_PRELOAD=", 11) != 0)
			envs.push_back(*e);
	envs.push_back(std::string("LD_PRELOAD=") + model);
	envs.insert(envs.end(), env.begin(), env.end());
	std::vector<char *> argv{const_cast<char *>(argv0)}, envp;
	for (const std::string &a : args)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	for (std::string &e : envs)
		envp.push_back(&e[0]);
	envp.push_back(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		if (!outPath.empty())
			dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
		if (!errPath.empty())
			dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
		execve(program, argv.data(), envp.data());
		_exit(127);
	}
	return pid;
}

// Waits for the child: its exit status, or 128 + the signal that ended it.
inline int zvoReap(pid_t pid)
{
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#endif
