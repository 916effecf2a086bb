// SSH sessions on golang.org/x/crypto/ssh for the admission tests: each of
// -clients clients runs -sessions sessions one after the other, the next
// one dialled as soon as the last one ended (no pause), from the local
// address -source (several, separated by commas: client i takes the i-th
// in turn). A session logs in with a password, asks for a shell,
// waits for the prompt and types "logout". With -together the clients'
// first sessions dial at the same instant and each keeps its session open
// until every client has its prompt (an operator's windows opened at
// once). The last line on stdout counts the sessions:
//
//	in N tried N refused N failed N
//
// "refused": the connection ended before the server sent a byte (closed or
// reset at accept). Each failure's reason goes to stderr.
package main

import (
	"flag"
	"fmt"
	"io"
	"net"
	"os"
	"strings"
	"sync"
	"sync/atomic"
	"time"

	"golang.org/x/crypto/ssh"
)

// countingConn tells whether the server sent anything at all.
type countingConn struct {
	net.Conn
	read int64
}

func (c *countingConn) Read(p []byte) (int, error) {
	n, err := c.Conn.Read(p)
	atomic.AddInt64(&c.read, int64(n))
	return n, err
}

type prompter struct {
	lock  sync.Mutex
	text  strings.Builder
	ready chan struct{}
	once  sync.Once
	want  string
}

func (p *prompter) Write(b []byte) (int, error) {
	p.lock.Lock()
	p.text.Write(b)
	seen := strings.Contains(p.text.String(), p.want)
	p.lock.Unlock()
	if seen {
		p.once.Do(func() { close(p.ready) })
	}
	return len(b), nil
}

type result int

const (
	in result = iota
	refused
	failed
)

type options struct {
	addr, source, user, password, prompt string
	timeout                              time.Duration
}

// session runs one session; hold (may be nil) is waited for between the
// prompt and the logout, after prompted is told.
func session(o options, source string, prompted func(), hold <-chan struct{}) (result, error) {
	dialer := net.Dialer{Timeout: o.timeout, LocalAddr: &net.TCPAddr{IP: net.ParseIP(source)}}
	raw, err := dialer.Dial("tcp", o.addr)
	if err != nil {
		return failed, fmt.Errorf("dial: %v", err)
	}
	conn := &countingConn{Conn: raw}
	defer conn.Close()
	conn.SetDeadline(time.Now().Add(o.timeout))
	config := &ssh.ClientConfig{
		User:              o.user,
		Auth:              []ssh.AuthMethod{ssh.Password(o.password)},
		HostKeyCallback:   ssh.InsecureIgnoreHostKey(),
		HostKeyAlgorithms: []string{ssh.KeyAlgoRSA},
		Timeout:           o.timeout,
	}
	config.KeyExchanges = []string{"diffie-hellman-group-exchange-sha1", "diffie-hellman-group14-sha1",
		"diffie-hellman-group1-sha1"}
	c, chans, reqs, err := ssh.NewClientConn(conn, o.addr, config)
	if err != nil {
		if atomic.LoadInt64(&conn.read) == 0 {
			return refused, err
		}
		return failed, fmt.Errorf("handshake: %v", err)
	}
	client := ssh.NewClient(c, chans, reqs)
	defer client.Close()
	s, err := client.NewSession()
	if err != nil {
		return failed, fmt.Errorf("session: %v", err)
	}
	out := &prompter{ready: make(chan struct{}), want: o.prompt}
	s.Stdout = out
	stdin, err := s.StdinPipe()
	if err != nil {
		return failed, fmt.Errorf("stdin: %v", err)
	}
	if err := s.Shell(); err != nil {
		return failed, fmt.Errorf("shell: %v", err)
	}
	done := make(chan error, 1)
	go func() { done <- s.Wait() }()
	select {
	case <-out.ready:
	case err := <-done:
		return failed, fmt.Errorf("ended before the prompt: %v", err)
	case <-time.After(o.timeout):
		return failed, fmt.Errorf("no prompt")
	}
	if prompted != nil {
		prompted()
	}
	if hold != nil {
		<-hold
	}
	if _, err := io.WriteString(stdin, "logout\r"); err != nil {
		return failed, fmt.Errorf("logout: %v", err)
	}
	select {
	case err := <-done:
		if err != nil {
			return failed, fmt.Errorf("exit: %v", err)
		}
	case <-time.After(o.timeout):
		return failed, fmt.Errorf("the session did not end")
	}
	return in, nil
}

func main() {
	var o options
	flag.StringVar(&o.addr, "addr", "127.0.0.1:22", "server address")
	flag.StringVar(&o.source, "source", "127.0.0.1", "local addresses to dial from, separated by commas")
	flag.StringVar(&o.user, "user", "admin", "user name")
	flag.StringVar(&o.password, "password", "", "password")
	flag.StringVar(&o.prompt, "prompt", "COMMAND> ", "the shell's prompt")
	flag.DurationVar(&o.timeout, "timeout", 30*time.Second, "time for each session")
	clients := flag.Int("clients", 1, "clients at once")
	sessions := flag.Int("sessions", 1, "sessions of each client, back to back")
	together := flag.Bool("together", false, "the first sessions dial at one instant and stay until all have the prompt")
	flag.Parse()

	var counts [3]int64
	start := make(chan struct{})
	hold := make(chan struct{})
	var prompted sync.WaitGroup
	if *together {
		prompted.Add(*clients)
		// Every first session either has its prompt or has ended.
		go func() {
			prompted.Wait()
			close(hold)
		}()
	}
	var wg sync.WaitGroup
	for i := 0; i < *clients; i++ {
		wg.Add(1)
		go func(i int) {
			defer wg.Done()
			sources := strings.Split(o.source, ",")
			source := sources[i%len(sources)]
			<-start
			for k := 0; k < *sessions; k++ {
				var tell func()
				var wait <-chan struct{}
				if *together && k == 0 {
					var once sync.Once
					tell = func() { once.Do(prompted.Done) }
					wait = hold
					r, err := session(o, source, tell, wait)
					tell()
					record(&counts, r, err, i, k)
					continue
				}
				r, err := session(o, source, tell, wait)
				record(&counts, r, err, i, k)
			}
		}(i)
	}
	close(start)
	wg.Wait()
	tried := counts[in] + counts[refused] + counts[failed]
	fmt.Printf("in %d tried %d refused %d failed %d\n", counts[in], tried, counts[refused], counts[failed])
}

func record(counts *[3]int64, r result, err error, client, k int) {
	atomic.AddInt64(&counts[r], 1)
	if err != nil {
		fmt.Fprintf(os.Stderr, "client %d session %d: %v\n", client, k, err)
	}
}
