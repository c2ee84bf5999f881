<!DOCTYPE html>
<html lang="en">
<head>
<title>%%folder%% - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%ifndef%%isframes%%
<header class="bar">
<nav aria-label="Mail">
<a href="%%b_list%%" aria-current="page">Messages</a>
<a href="%%b_send%%">Write</a>
<a href="%%action%%?cmd=config&amp;utoken=%%utoken%%">Settings</a>
<a href="%%action%%?cmd=logout&amp;utoken=%%utoken%%">Sign out</a>
</nav>
<span class="who">%%fuser%%</span>
</header>
%%endif%%
<main class="wide">
<h1>%%folder%%</h1>
%%ifdef%%info_msg%%<p class="info" role="status">%%info_msg%%</p>%%endif%%
<p class="hint">%%nitems%% messages, %%tunread%% unread%%ifdef%%nnew%%, %%nnew%% new%%endif%%. Page %%page_num%% of %%pages%%.</p>
<table class="messages">
<thead><tr><th scope="col">From</th><th scope="col">Subject</th><th scope="col">Date</th><th scope="col">Size</th></tr></thead>
<tbody>
%%begin_list%%
<tr class="read%%h_isread%%"><td>%%h_from_trim%%</td><td><a href="%%b_item%%">%%h_subject%%</a></td><td>%%h_date_trim%%</td><td>%%h_kbytes%% KB</td></tr>
%%end_list%%
</tbody>
</table>
<nav class="buttons" aria-label="Pages">
%%ifdef%%b_list_prev%%<a class="button secondary" href="%%b_list_prev%%">Newer</a>%%endif%%
%%ifdef%%b_list_next%%<a class="button secondary" href="%%b_list_next%%">Older</a>%%endif%%
<a class="button secondary" href="%%action%%?cmd=checknew&amp;utoken=%%utoken%%&amp;t=%%t%%">Check for new mail</a>
</nav>
%%include%%foot.inc%%
</main>
</body>
</html>
