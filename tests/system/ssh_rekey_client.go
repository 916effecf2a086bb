// A shell client on golang.org/x/crypto/ssh for the SSH system tests: logs
// in with a password, asks for a shell (no pseudo-terminal), types each
// command once the prompt has come, and writes every byte of the session's
// output to stdout. -rekey makes the client start a new key exchange each
// time it has sent that many bytes. The exit code is the session's exit
// status; 255 when the client failed (the reason on stderr).
package main

import (
	"bytes"
	"flag"
	"fmt"
	"io"
	"os"
	"strings"
	"sync"
	"time"

	"golang.org/x/crypto/ssh"
)

func fail(format string, args ...interface{}) {
	fmt.Fprintf(os.Stderr, format+"\n", args...)
	os.Exit(255)
}

// output gathers the session's stdout and says when the prompt has come
// once more than before.
type output struct {
	lock   sync.Mutex
	buf    bytes.Buffer
	update chan struct{}
}

func (o *output) Write(p []byte) (int, error) {
	o.lock.Lock()
	o.buf.Write(p)
	o.lock.Unlock()
	select {
	case o.update <- struct{}{}:
	default:
	}
	return len(p), nil
}

func (o *output) text() string {
	o.lock.Lock()
	defer o.lock.Unlock()
	return o.buf.String()
}

func main() {
	addr := flag.String("addr", "127.0.0.1:22", "server address")
	user := flag.String("user", "admin", "user name")
	password := flag.String("password", "", "password")
	rekey := flag.Int64("rekey", 0, "bytes sent between key exchanges (0: the library's default)")
	prompt := flag.String("prompt", "COMMAND> ", "the text after which a command is typed")
	commands := flag.String("commands", "logout", "commands separated by ';'")
	timeout := flag.Duration("timeout", 60*time.Second, "time for the whole session")
	flag.Parse()

	config := &ssh.ClientConfig{
		User:            *user,
		Auth:            []ssh.AuthMethod{ssh.Password(*password)},
		HostKeyCallback: ssh.InsecureIgnoreHostKey(),
		Timeout:         *timeout,
		// The switch offers SHA-1 Diffie-Hellman and "ssh-rsa" only.
		HostKeyAlgorithms: []string{ssh.KeyAlgoRSA},
	}
	config.KeyExchanges = []string{"diffie-hellman-group-exchange-sha1", "diffie-hellman-group1-sha1"}
	config.RekeyThreshold = uint64(*rekey)
	client, err := ssh.Dial("tcp", *addr, config)
	if err != nil {
		fail("dial: %v", err)
	}
	defer client.Close()
	session, err := client.NewSession()
	if err != nil {
		fail("session: %v", err)
	}
	out := &output{update: make(chan struct{}, 1)}
	session.Stdout = out
	session.Stderr = os.Stderr
	stdin, err := session.StdinPipe()
	if err != nil {
		fail("stdin: %v", err)
	}
	if err := session.Shell(); err != nil {
		fail("shell: %v", err)
	}
	done := make(chan error, 1)
	go func() { done <- session.Wait() }()
	deadline := time.After(*timeout)
	var exit error
	finished := false
	seen := 0
	for _, command := range strings.Split(*commands, ";") {
		// Each command once one more prompt has come than before it.
		for !finished && strings.Count(out.text(), *prompt) <= seen {
			select {
			case <-out.update:
			case exit = <-done:
				finished = true
			case <-deadline:
				fail("no prompt before the deadline; output so far %q", out.text())
			}
		}
		if finished {
			break
		}
		seen++
		if _, err := io.WriteString(stdin, command+"\r"); err != nil {
			fail("write: %v", err)
		}
	}
	if !finished {
		select {
		case exit = <-done:
		case <-deadline:
			fail("the session did not end; output so far %q", out.text())
		}
	}
	os.Stdout.WriteString(out.text())
	if exit == nil {
		os.Exit(0)
	}
	if e, ok := exit.(*ssh.ExitError); ok {
		os.Exit(e.ExitStatus())
	}
	fail("session: %v", exit)
}
